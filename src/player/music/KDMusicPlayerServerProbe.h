#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

// Asks whether the server of a network address still answers: a TCP
// connection to its host and port (the scheme's port when the address names
// none). For a track that ended before its time, or never started, it tells
// a server that went away from a file the engine could not read. Main thread.
class KDMusicPlayerServerProbe {
public:
    // Whether `url` names a server that can be asked (http, https, ftp, smb).
    static bool canProbe(const QUrl& url);
    // Calls `answered` once on the main thread: true when a connection was
    // made within 5 seconds. Nothing is called when `context` goes first.
    static void probe(const QUrl& url, QObject* context, std::function<void(bool answered)> answered);
};
