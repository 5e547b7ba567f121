#pragma once

#include "platform/net/URLProtocol.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace net {

class BackgroundURLSession;
class URLSessionDownloadTask;
struct BackgroundURLSessionPrivate;
using URLSessionTaskPtr = std::shared_ptr<URLSessionDownloadTask>;

// Why a download task ended without a file; a null error (code None) is a
// success. `reason` is a short English text for the user ("HTTP 404",
// "No space left on device"); it never holds an address or a secret.
struct URLSessionError {
    enum Code {
        None = 0,
        Cancelled,
        HttpStatus,   // a status other than 2xx
        Network,      // the connection failed or dropped, or the protocol failed
        Truncated,    // fewer bytes than announced
        Stalled,      // nothing came for the stall time-out
        WriteFailed,  // the partial file could not be written
        Redirect,     // a refused or endless redirect
        Lost,         // the session went before the task ended
        TooSlow,      // fewer bytes came over the rate window than the floor asks
    };
    Code code = None;
    QString reason;
    bool isNull() const { return code == None; }
};

// Receives the messages of a session, on the main thread. Every message is
// queued from the session's own thread, which never waits for the main
// thread, and arrives in the order it was sent; none arrives once the session
// goes. A file given to didFinishDownloadingToURL is removed (and its task
// ended) only after that call has returned; when the session goes first, the
// file and its task stay for the next run of a background session.
class BackgroundURLSessionDelegate {
public:
    virtual ~BackgroundURLSessionDelegate() = default;
    // Every event of the tasks the session resumed when it was made (transfers
    // of an earlier run) has been delivered.
    virtual void URLSessionDidFinishEventsForBackgroundURLSession(BackgroundURLSession* session) = 0;
    // Progress, coalesced: the first data, then at most about ten a second,
    // and the last. Totals include a part resumed from an earlier run;
    // `totalBytesExpectedToWrite` is -1 when the server gave no size.
    virtual void URLSession(BackgroundURLSession* session, const URLSessionTaskPtr& downloadTask,
                            qint64 didWriteData, qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite);
    // The whole file is at `didFinishDownloadingToURL`, a local path valid
    // only until this call returns: move it away or lose it.
    virtual void URLSession(BackgroundURLSession* session, const URLSessionTaskPtr& downloadTask,
                            const QString& didFinishDownloadingToURL);
    // The task ended: after didFinishDownloadingToURL with a null error, or
    // with the reason it failed. Every task ends with this message once.
    virtual void URLSession(BackgroundURLSession* session, const URLSessionTaskPtr& task,
                            const URLSessionError& didCompleteWithError);
};

// How a session is made.
struct URLSessionConfiguration {
    // Non-empty: a background session. Its task table and partial files
    // outlive the process, and a new session of the same identifier resumes
    // every task of the table with an HTTP range.
    QString identifier;
    // Where the partial files (and, for a background session, the task table)
    // live; a session that is not a background one empties it when it is
    // made.
    QString stateDirectory;
    // Our URL-loading protocols the session serves (smb, ftp), first asked;
    // http(s) goes through HTTPDownloadProtocol.
    QList<URLProtocolClassPtr> protocolClasses;
    int stallTimeoutMs = 30000;
    // A request fails when, over each stretch of rateWindowMs from its start,
    // it brings fewer than minimumBytesPerSecond a second on average: a
    // server that drips a byte now and then never trips the stall time-out.
    // A link that keeps moving above the floor is never cut off. 0 in either:
    // no floor.
    int rateWindowMs = 60000;
    qint64 minimumBytesPerSecond = 1024;
    // What a reply of our protocols holds before its protocol waits.
    qint64 readBufferSize = 1048576;
    int progressIntervalMs = 100;

    // A background configuration for `identifier`, kept under
    // Library/Application Support/URLSessions/<identifier>.
    static URLSessionConfiguration backgroundSessionConfiguration(const QString& identifier);
    // A session whose tasks end with the process, its partial files under
    // Library/Application Support/URLSessions/<name>.
    static URLSessionConfiguration defaultSessionConfiguration(const QString& name);
};

// One download of one request. Made by a session on the main thread; resume(),
// cancel() and the accessors may be called from any thread.
class URLSessionDownloadTask {
public:
    qint64 taskIdentifier() const { return m_identifier; }
    BackgroundURLSession* session() const { return m_session; }
    // The address asked for, without user name and password.
    QUrl originalURL() const { return m_url; }

    // Starts the transfer (once; later calls do nothing).
    void resume();
    // Stops the transfer and deletes what it wrote; the task then ends with a
    // Cancelled error. Nothing happens once it ended.
    void cancel();

    URLSessionDownloadTask(BackgroundURLSession* session, qint64 identifier, const QUrl& url);

private:
    BackgroundURLSession* m_session;
    qint64 m_identifier;
    QUrl m_url;
    // The session's state, which a task may outlive: then it does nothing.
    std::weak_ptr<BackgroundURLSessionPrivate> m_state;
};

// A URL session on a thread and network access manager of its own: http(s)
// through HTTPDownloadProtocol (libcurl), other schemes through the
// configured protocol classes. Each
// download task writes a partial file in the state directory and ends with
// the file handed to the delegate (or to the task's completion), or with an
// error. A task fails, and its partial file goes, on a status other than
// 2xx, fewer bytes than announced, a dropped connection, no byte for the
// stall time-out, a rate below the floor over a rate window, a failed write
// or a refused redirect. Redirects are
// followed by hand: "Authorization" only to the origin it was given for, and
// never from https to http.
//
// A background session keeps a task table (identifier, address without user
// name and password, partial file, ETag, size) in a property list written
// atomically (a table that cannot be read is copied aside, told once through
// foundation::SetAsideFiles, and the session starts without it), and the
// Authorization value and the address's credentials in
// the keychain until the task ends. When the session goes while tasks run
// (quit, crash), the next session of that identifier resumes each from its
// partial file with Range, If-Range and "Accept-Encoding: identity": 206 at
// that offset continues, 200 starts over, 416 at the full size completes.
//
// The session is made and destroyed on the main thread and must outlive
// nothing: destroying it stops its thread; tasks not ended by then end with
// it (a background session's stay in its table for the next run).
class BackgroundURLSession {
public:
    // A background session: backgroundSessionConfiguration(identifier).
    BackgroundURLSession(const QString& identifier, BackgroundURLSessionDelegate* delegate);
    BackgroundURLSession(const URLSessionConfiguration& configuration, BackgroundURLSessionDelegate* delegate);
    ~BackgroundURLSession();
    BackgroundURLSession(const BackgroundURLSession&) = delete;
    BackgroundURLSession& operator=(const BackgroundURLSession&) = delete;

    QString identifier() const;
    BackgroundURLSessionDelegate* delegate() const { return m_delegate; }
    const URLSessionConfiguration& configuration() const;
    bool isBackgroundSession() const;

    // A new task for `request`, not yet running. Its "Authorization" header
    // goes to the keychain (background sessions) rather than to the table.
    URLSessionTaskPtr downloadTaskWithRequest(const QNetworkRequest& request);
    // A task whose end goes to `completionHandler` on the session's thread
    // (location of the file, valid only during the call; empty on failure)
    // instead of to the delegate.
    using DownloadCompletion = std::function<void(const QString& location, const URLSessionError& error)>;
    URLSessionTaskPtr downloadTaskWithRequest(const QNetworkRequest& request, DownloadCompletion completionHandler);

    // The tasks that have not ended, the resumed ones of an earlier run
    // included.
    QList<URLSessionTaskPtr> allTasks() const;

    // Called once the session has handed every event of its resumed tasks to
    // its delegate: tells the delegate so.
    void didFinishDeliveringEvents();

    // Removes what an earlier process left in the state folder of a session
    // that does not persist (the partial files of transfers killed with it),
    // without making the session: nothing will ever resume them. Only files
    // and links directly in that folder go, a link as a link, and nothing
    // when the folder is a link. Does nothing for a background
    // configuration: its session resumes its tasks, and removes the partial
    // files no task of its table claims, when it is made.
    static void removeLeftOverFiles(const URLSessionConfiguration& configuration);

    using Private = BackgroundURLSessionPrivate;

private:
    friend class URLSessionDownloadTask;
    friend struct BackgroundURLSessionPrivate;
    std::shared_ptr<Private> d;
    BackgroundURLSessionDelegate* m_delegate;
};

} // namespace net
