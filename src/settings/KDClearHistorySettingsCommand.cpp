/*
 * Clears the shared history at once, without asking, then reports it if there is a screen to
 * present from.
 */
#include "settings/KDClearHistorySettingsCommand.h"

#include "model/KDHistory.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/AlertController.h"

KDClearHistorySettingsCommand::KDClearHistorySettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

void KDClearHistorySettingsCommand::execute(ui::ViewController* screen)
{
    KDHistory::shared().clearHistory();
    // The history is already cleared here, so a null screen only drops the message.
    if (!screen)
        return;
    auto* alert = new ui::AlertController(foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "History is cleared")),
                                          QString(), ui::AlertController::StyleAlert);
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "OK")),
                                                       ui::AlertAction::StyleDefault));
    // When the presentation is refused, nothing has taken over the alert, so it is deleted here.
    if (!screen->presentViewController(alert, true))
        delete alert;
}
