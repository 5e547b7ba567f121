/*
 * Builds alerts, shows them at once and leaves their lifetime to KNAlertController; the three
 * message variants differ only in the title key they pass to showAlert().
 */
#include "model/KNAlertUtils.h"

#include "model/KNAlertController.h"
#include "platform/foundation/Localization.h"


namespace {

void showAlert(const char* title, const QString& message)
{
    KNAlertController* alert = KNAlertController::alertControllerWithTitle(foundation::localized(title), message,
                                                                           KNAlertController::StyleAlert);
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("OK"), KNAlertAction::StyleCancel));
    // The result can be ignored: a refused show() has already scheduled the alert's deletion.
    alert->show();
}

} // namespace

void KNAlertUtils::showWarning(const QString& message)
{
    showAlert("Warning", message);
}

void KNAlertUtils::showError(const QString& message)
{
    showAlert("Error", message);
}

void KNAlertUtils::showInfo(const QString& message)
{
    showAlert("Info", message);
}

KNAlertController* KNAlertUtils::showAlertWithoutButtons(const QString& title)
{
    KNAlertController* alert =
        KNAlertController::alertControllerWithTitle(title, QString(), KNAlertController::StyleAlert);
    // After a refused show() the alert is about to be deleted, so the caller gets nullptr instead
    // of a pointer that would soon dangle.
    return alert->show() ? alert : nullptr;
}
