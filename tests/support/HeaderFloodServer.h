#pragma once

#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

// A hostile HTTP server for tests of the clients that read answer headers, on
// 127.0.0.1 and a free port, in threads of its own. Every request is answered
// with "HTTP/1.1 200 OK", then header lines "X-Line-<n>: v..." (every name a
// new one, each value padded to `lineBytes` bytes a line when that is more),
// then "Content-Length", the empty line and the body "hello", and the
// connection closes. `answerLines` counts every line before the body, the
// status line and the empty line included, as a client is handed them; with
// kEndless the header lines never end: they go on until the client closes
// the connection.
class HeaderFloodServer {
public:
    static constexpr int kEndless = -1;
    static constexpr char kBody[] = "hello";

    explicit HeaderFloodServer(int answerLines, int lineBytes = 0);
    ~HeaderFloodServer(); // stops sending and closes every connection
    HeaderFloodServer(const HeaderFloodServer&) = delete;
    HeaderFloodServer& operator=(const HeaderFloodServer&) = delete;

    bool start();
    QUrl url(const QString& path) const; // http://127.0.0.1:<port><path>

    int requests() const;
    // Answers the client gave up on (it closed the connection) while header
    // lines were still being sent.
    int abandoned() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
