#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QTimer;

namespace app {

// A scripted session for the tests of the whole program: when the
// environment variable VANTROC_SESSION_TOUR is "sigterm" or "close", the
// program opens and closes every kind of screen through the same calls the
// user's clicks make (the columns of the home menu, the toolbar's popovers
// with the renderer list, an alert, the music screen and the players of the
// addresses named on the command line), leaves some of them open (columns
// still sliding), prints "session-tour-done" on standard output and then
// waits for SIGTERM ("sigterm") or closes the application window the way the
// window manager does ("close"). Without the variable nothing of it runs.
// Main thread only.
class SessionTour : public QObject {
public:
    // Starts the tour when the environment asks for it; the addresses are
    // those of the command line (each one is opened and closed again).
    static void startIfAsked(const QStringList& addresses, QObject* parent);

private:
    SessionTour(const QStringList& addresses, bool closeWindow, QObject* parent);
    void buildSteps();
    void next();

    QStringList m_addresses;
    bool m_closeWindow = false;
    QList<std::function<void()>> m_steps;
    int m_index = 0;
    QTimer* m_timer = nullptr;
};

} // namespace app
