#pragma once

#include <QString>

class KNAlertController;

// One-call alerts: an alert titled "Warning", "Error" or "Info" with the
// message and one "OK" button that only closes it, shown through
// KNAlertController::show above every other screen. They return at once.
// Main thread only.
class KNAlertUtils {
public:
    static void showWarning(const QString& message);
    static void showError(const QString& message);
    static void showInfo(const QString& message);
    // An alert with the title, no message and no button. The caller dismisses
    // it when its work is done; nullptr when it could not be shown.
    static KNAlertController* showAlertWithoutButtons(const QString& title);
};
