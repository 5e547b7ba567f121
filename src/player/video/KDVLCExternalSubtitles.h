#pragma once

#include "model/KNURL.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace vlc {
class MediaPlayer;
}

// Adds the external subtitle files of a video to the engine player that
// plays it. Every subtitle object is asked for its address; once all have
// answered, the addresses are added in list order. The engine opens them by
// address, where an ftp or smb log-on or a bearer token must not go, and
// follows any redirect, from https down to plain http too: those files, and
// every https one, are first read here, as the server's user, with the token
// or through the http reader that never leaves https, into private local
// copies, which are kept (and used again by later media of the same session)
// until this object goes.
//
// Threads: created, used and destroyed on the main thread. Address answers
// and the copies come on other threads and are brought back to the main
// thread before anything is added.
//
// Ownership: owns the local copies. Does not own the engine player: it asks
// `currentPlayer` (the owner's engine player now, or nullptr) when the
// addresses are there and again before each file is added, and adds nothing
// to a player that has been closed or replaced meanwhile.
class KDVLCExternalSubtitles : public QObject {
    Q_OBJECT
public:
    KDVLCExternalSubtitles(std::function<vlc::MediaPlayer*()> currentPlayer, QObject* parent = nullptr);

    // Asks `entries` for their addresses and adds them to the current player.
    void attach(const QList<KNURLPtr>& entries);
    // The paths of the private local copies made so far.
    QStringList copyPaths() const;

private:
    // `tokens`: the bearer token each address came with (null: none).
    void addSlaves(QVector<std::optional<QUrl>> addresses, QVector<QString> tokens = {});

    std::function<vlc::MediaPlayer*()> m_currentPlayer;
    // What keeps a copy (removed with it) and its path, by the file's address without login.
    struct SubtitleCopy {
        std::shared_ptr<void> owner;
        QString path;
    };
    QHash<QUrl, SubtitleCopy> m_copies;
};
