/*
 * Shows an alert with one text field for editing a description that lives elsewhere, reached only
 * through the getter and setter given to the constructor. The getter fills the field, and Save
 * passes the field's text through save() to the setter, while Cancel changes nothing. The alert's
 * callbacks refer to the command weakly, so each checks that it still exists before touching it.
 */
#include "sources/cloud/KDClouServerChangeDescriptionCommand.h"

#include "model/KDAlertController.h"
#include "sources/cloud/KDDeleteCloudServerCommand.h"
#include "platform/foundation/Localization.h"

#include <QDebug>
#include <QLineEdit>

KDClouServerChangeDescriptionCommand::KDClouServerChangeDescriptionCommand(Getter getDescription,
                                                                           Setter setDescription)
    : m_getDescription(std::move(getDescription)), m_setDescription(std::move(setDescription))
{
    setType(KDCommandTypeExecute);
    setName(QStringLiteral("\u270F\uFE0F ") + foundation::localized("Description"));
}

void KDClouServerChangeDescriptionCommand::save(const QString& text)
{
    // Turns an empty but non-null text into a null string, so the setter sees a single form of "no
    // description". Without a setter the text is dropped.
    if (m_setDescription)
        m_setDescription(text.isEmpty() ? QString() : text);
}

void KDClouServerChangeDescriptionCommand::executeWithMedia(const KDMediaInfoPtr& /*media*/)
{
    auto* alert = new KDAlertController(foundation::localized("Description"), QString(), ui::AlertController::StyleAlert);
    // An open alert does not keep the command alive; once the command is gone, Save does nothing.
    // shared_from_this() requires the command to be owned by a shared_ptr already.
    std::weak_ptr<KDCommand> weak = shared_from_this();
    alert->addTextField([weak](QLineEdit* field) {
        if (auto self = std::static_pointer_cast<KDClouServerChangeDescriptionCommand>(weak.lock()))
            field->setText(self->m_getDescription ? self->m_getDescription() : QString());
    });
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleCancel));
    // The Save action belongs to the very alert it reads from, so it holds a QPointer, which turns
    // null if the alert is destroyed, instead of a raw pointer that would dangle.
    QPointer<ui::AlertController> guard(alert);
    //: Save server description
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Save"), ui::AlertAction::StyleDefault,
                                                       [weak, guard] {
                                                           auto self = std::static_pointer_cast<KDClouServerChangeDescriptionCommand>(weak.lock());
                                                           if (!self)
                                                               return;
                                                           const QList<QLineEdit*> fields = guard ? guard->textFields()
                                                                                                  : QList<QLineEdit*>();
                                                           self->save(fields.isEmpty() ? QString() : fields.first()->text());
                                                       }));
    if (!presentCloudAlert(alert))
        qDebug() << "[KDClouServerChangeDescriptionCommand] no screen to show the description on";
}
