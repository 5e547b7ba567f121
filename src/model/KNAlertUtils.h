#pragma once

#include <QString>

// One-call alerts: an alert titled "Warning", "Error" or "Info" with the
// message and one "OK" button that only closes it, shown above every other
// screen. They return at once. Main thread only.
class KNAlertUtils {
public:
    static void showWarning(const QString& message);
    static void showError(const QString& message);
    static void showInfo(const QString& message);
};
