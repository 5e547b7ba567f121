#pragma once

#include <QMutex>
#include <QString>

namespace analytics {

// The local analytics service: each event is appended as one line
// ("<ISO-8601 UTC time>\t<event name>") to a log file on this machine.
// Nothing is sent anywhere. Safe to use from any thread.
class EventLog {
public:
    static EventLog& shared();

    // Sets the file that receives the events; it and its folder are created
    // with the first event. May be called again to point at another file.
    void configure(const QString& path);
    bool isConfigured() const;
    QString path() const;

    // Appends one event. Returns false when not configured, for an empty
    // name, or when the line could not be written.
    bool logEvent(const QString& name);

private:
    EventLog() = default;
    mutable QMutex m_mutex;
    QString m_path;
};

} // namespace analytics
