/*
 * Passes a local file to another application and shows a wait alert meanwhile. executeWithMedia()
 * stores the address and a reference to the command itself, shows the alert and starts the
 * hand-over; the completion then takes the alert down and clears both. A stored address thus marks
 * a hand-over in progress.
 */
#include "sources/local/KDLocalOpenWithCommand.h"

#include "model/KDAlertController.h"
#include "model/KDMediaInfo.h"
#include "model/KNURL.h"
#include "model/KNUtils.h"
#include "platform/app/OpenWith.h"
#include "platform/foundation/Localization.h"

#include <QDebug>

KDLocalOpenWithCommand::KDLocalOpenWithCommand()
{
    setType(KDCommandTypeExecuteWithView);
    setName(foundation::localized("Open with..."));
}

KDLocalOpenWithCommand::~KDLocalOpenWithCommand()
{
    if (m_alert)
        m_alert->dismissViewControllerAnimated(false);
}

void KDLocalOpenWithCommand::executeWithMedia(const KDMediaInfoPtr& media, QWidget*)
{
    // A second call during a hand-over is ignored, so m_controller and m_alert serve one at a
    // time.
    if (!media || !media->url() || !m_controller.isEmpty())
        return;
    QUrl address;
    media->url()->generateURLWithCompletion([&address](const QUrl& url, const QString&) { address = url; });
    if (!address.isValid() || !address.isLocalFile())
        return;

    m_controller = address;
    // The command must already be owned by a shared_ptr, or shared_from_this() throws.
    m_self = shared_from_this();
    documentInteractionControllerWillBeginSendingToApplication();
    std::weak_ptr<KDCommand> weak = m_self;
    app::OpenWith::open(address, [weak](bool opened) {
        // This strong reference keeps the command alive to the end of the block, even when the
        // last step drops m_self.
        auto self = std::static_pointer_cast<KDLocalOpenWithCommand>(weak.lock());
        if (!self)
            return;
        if (!opened)
            qInfo().noquote() << "[KDLocalOpenWithCommand] no application took" << self->m_controller.fileName();
        self->documentInteractionControllerDidEndSendingToApplication();
        self->documentInteractionControllerDidDismissOpenInMenu();
    });
}

void KDLocalOpenWithCommand::documentInteractionControllerWillBeginSendingToApplication()
{
    const QString title = QStringLiteral(" %1").arg(foundation::localized("Please wait..."));
    auto* alert = new KDAlertController(title, QString(), ui::AlertController::StyleAlert);
    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(alert, true)) {
        qWarning().noquote() << "[KDLocalOpenWithCommand] no screen to show the wait alert on";
        // An alert that was not presented has no other owner here. The hand-over goes on without
        // it.
        delete alert;
        return;
    }
    m_alert = alert;
}

void KDLocalOpenWithCommand::documentInteractionControllerDidEndSendingToApplication()
{
    if (m_alert)
        m_alert->dismissViewControllerAnimated(true);
    m_alert = nullptr;
}

void KDLocalOpenWithCommand::documentInteractionControllerDidDismissOpenInMenu()
{
    m_controller = QUrl();
    // Last: this may release the command.
    auto keep = std::move(m_self);
}
