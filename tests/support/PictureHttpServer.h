#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.0 server for picture loads, on 127.0.0.1 and a free port, in
// the test's own thread (answers while the test waits in the event loop).
// Each path answers with a status, a content type and a body; a path can also
// redirect, or hold its answer until release() (to see how many requests are
// open at once, or to let a client time out). Every request's path and header
// lines are recorded.
class PictureHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray path; // with its query
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    PictureHttpServer();
    ~PictureHttpServer() override;

    quint16 port() const;
    QUrl url(const QByteArray& path) const; // http://127.0.0.1:<port><path>

    void serve(const QByteArray& path, const QByteArray& body, const QByteArray& contentType = "image/jpeg",
               int status = 200);
    void redirect(const QByteArray& path, const QByteArray& location, int status = 302);
    // Requests for `path` stay unanswered until release().
    void hold(const QByteArray& path);
    void release();

    QList<Request> requests() const { return m_requests; }
    int requestCount(const QByteArray& path) const;
    int heldNow() const { return m_held.size(); }
    int mostHeldAtOnce() const { return m_mostHeld; }

private:
    struct Answer {
        int status = 404;
        QByteArray contentType = "text/html";
        QByteArray body = "<html>not found</html>";
        QByteArray location;
        bool hold = false;
    };
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Answer& answer);

    QTcpServer* m_server = nullptr;
    QHash<QByteArray, Answer> m_answers;
    QList<Request> m_requests;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
    int m_mostHeld = 0;
};
