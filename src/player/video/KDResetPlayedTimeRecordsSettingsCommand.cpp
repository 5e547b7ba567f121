/*
 * Runs a destructive settings row in two steps: a question on the given screen, then, once "Reset"
 * is chosen, the clearing of the records and a second alert that reports it. Opening the question
 * or cancelling it clears nothing. The screen may go away while the question is open, so the
 * second step reaches it through a guarded pointer.
 */
#include "player/video/KDResetPlayedTimeRecordsSettingsCommand.h"

#include "model/KNPlayedTimeSettings.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Device.h"

#include <QPointer>

KDResetPlayedTimeRecordsSettingsCommand::KDResetPlayedTimeRecordsSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QString KDResetPlayedTimeRecordsSettingsCommand::confirmationMessage()
{
    return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Reset Played Time Records")) + QStringLiteral("\n\n")
        + foundation::localized(
               QT_TRANSLATE_NOOP("Vantroc", "Played positions are cleared on every device that shares the sync folder."));
}

void KDResetPlayedTimeRecordsSettingsCommand::execute(ui::ViewController* screen)
{
    // Without a screen the question can't be asked, so nothing is reset either.
    if (!screen)
        return;
    const auto style = ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Phone ? ui::AlertController::StyleActionSheet
                                                                                    : ui::AlertController::StyleAlert;
    auto* question = new ui::AlertController(QString(), confirmationMessage(), style);
    QPointer<ui::ViewController> guard(screen);
    question->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Reset")), ui::AlertAction::StyleDestructive, [guard] {
            // The records are cleared before the screen is checked: the reset takes effect even
            // when the screen is gone, and only the confirmation is dropped.
            KNPlayedTimeSettings::shared().resetPlayedTimeRecords();
            if (!guard)
                return;
            auto* done = new ui::AlertController(
                foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Played time records have been reset")), QString(),
                ui::AlertController::StyleAlert);
            done->addAction(std::make_shared<ui::AlertAction>(
                foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "OK")), ui::AlertAction::StyleDefault));
            if (!guard->presentViewController(done, true))
                delete done;
        }));
    question->addAction(std::make_shared<ui::AlertAction>(foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Cancel")),
                                                          ui::AlertAction::StyleCancel));
    // A refused presentation leaves the alert with this method, which must delete it.
    if (!screen->presentViewController(question, true))
        delete question;
}
