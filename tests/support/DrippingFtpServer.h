#pragma once

#include <QString>

#include <memory>

// An FTP server whose folder listings never end, for tests of what a client
// does with a slow peer: on 127.0.0.1 and a free port, in a thread of its own
// (so a client may block while it answers). It takes any login, answers EPSV
// and PASV with a data port of its own for each, and answers LIST by sending
// one listing line every `intervalMs` on the data connection, without end.
// Connections are counted on the server's side: a client that gives a
// listing up is seen closing its data connection.
//
// With a number of `lines`, a listing ends after that many (and the server
// says so on the control connection); with an interval of 0 they are sent as
// fast as the client takes them, for a huge listing without huge files. Line
// n names the video "clip<n>.mkv", n from 1, with at least six digits.
class DrippingFtpServer {
public:
    explicit DrippingFtpServer(int intervalMs = 500, qint64 lines = -1);
    ~DrippingFtpServer(); // closes every connection and stops the thread

    bool start();
    QString hostField() const; // "127.0.0.1:<port>", as a user types it into a manual server

    int listingsStarted() const;        // LIST commands whose lines began to come
    int openControlConnections() const;
    int openDataConnections() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
