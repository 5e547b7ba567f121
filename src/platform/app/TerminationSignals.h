#pragma once

#include <QObject>

class QSocketNotifier;

namespace app {

// Turns SIGTERM and SIGINT into a Qt signal delivered by the event loop, so
// that a request to end the program takes the same path as closing its
// window. The handlers only write the signal's number to a pipe that a
// QSocketNotifier reads on the main thread. Each handler fires once: the same
// signal arriving again while the program is ending ends it at once.
// One instance per process, made and used on the main thread; the handlers
// that were installed before come back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether both handlers are in place (false when the pipe could not be made).
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // SIGTERM or SIGINT arrived; emitted from the event loop.
    void received(int signalNumber);

private:
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace app
