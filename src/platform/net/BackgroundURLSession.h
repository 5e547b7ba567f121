#pragma once

#include <QString>

namespace net {

class BackgroundURLSession;

// Receives the messages of a background session.
class BackgroundURLSessionDelegate {
public:
    virtual ~BackgroundURLSessionDelegate() = default;
    // Every event the session had kept for the application (transfers that
    // ended while it was not running) has been delivered.
    virtual void URLSessionDidFinishEventsForBackgroundURLSession(BackgroundURLSession* session) = 0;
};

// A URL session whose transfers outlive the process, known by its
// identifier. The delegate is not owned and must outlive the session.
class BackgroundURLSession {
public:
    BackgroundURLSession(const QString& identifier, BackgroundURLSessionDelegate* delegate);
    ~BackgroundURLSession();
    BackgroundURLSession(const BackgroundURLSession&) = delete;
    BackgroundURLSession& operator=(const BackgroundURLSession&) = delete;

    QString identifier() const { return m_identifier; }
    BackgroundURLSessionDelegate* delegate() const { return m_delegate; }

    // Called once the session has handed every kept event to its delegate:
    // tells the delegate so.
    void didFinishDeliveringEvents();

private:
    QString m_identifier;
    BackgroundURLSessionDelegate* m_delegate;
};

} // namespace net
