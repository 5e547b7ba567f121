#pragma once

#include <QObject>

// Receives the remote play, pause, toggle, stop, next and previous commands
// (media keys, MPRIS) for the music queues. Made on first use, it enables
// those six commands of media::RemoteCommandCenter and registers a handler
// for each; while enabled a handler calls the router's operation of the same
// name. Every handler answers success, also while disabled, so a command is
// acknowledged and dropped then. Handlers registered later (a video player
// while it shows) are asked first. One instance for the process; main
// thread only.
class KDRemoteControlReceiver {
public:
    static KDRemoteControlReceiver& shared();

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    KDRemoteControlReceiver(const KDRemoteControlReceiver&) = delete;
    KDRemoteControlReceiver& operator=(const KDRemoteControlReceiver&) = delete;

private:
    KDRemoteControlReceiver();

    QObject m_target; // owns the registered handlers
    bool m_enabled = false;
};
