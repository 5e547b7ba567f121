#pragma once

#include "platform/foundation/FailedSaves.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class KNAlertController;
class QWidget;

// Asks before the application's window closes (the window manager's close
// button, or anything else that closes that window and so ends the program,
// QCoreApplication::quit() included, which closes the windows first) while a
// save still fails (foundation::FailedSaves): one warning naming what
// is not saved (its settings, its passwords, the music queue) and why, with
// "Try Again", which tries every failed save at once and quits once all of
// them landed (else it asks again), and "Quit Anyway". While it is up, a
// further close only leaves it up; Escape closes it and keeps the window.
// With nothing unsaved the window closes at once. Main thread only; lives
// with the window.
class KDUnsavedQuitAlert : public QObject {
public:
    explicit KDUnsavedQuitAlert(QWidget* window);
    ~KDUnsavedQuitAlert() override;

    // The warning's text for what `unsaved` lists.
    static QString messageFor(const QList<foundation::FailedSaves::Entry>& unsaved);
    // One log line naming what is not saved as the program ends; nothing when
    // everything is.
    static void logUnsavedAtQuit();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ask();
    void tryAgain();
    void close();

    QPointer<QWidget> m_window;
    QPointer<KNAlertController> m_alert;
    bool m_quitAnyway = false;
};
