#pragma once

// Receives the remote play, pause, toggle, stop, next and previous commands
// (media keys, MPRIS) for the music queues. The enabled flag only says whether
// received commands may be forwarded; setting it has no other effect.
// One instance for the process; main thread only.
class KDRemoteControlReceiver {
public:
    static KDRemoteControlReceiver& shared();

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    KDRemoteControlReceiver() = default;

    bool m_enabled = false;
};
