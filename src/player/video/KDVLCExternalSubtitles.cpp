// External subtitle files of a video: their addresses, the private local
// copies of remote ones, and adding them to the engine player.
#include "player/video/KDVLCExternalSubtitles.h"

#include "access/ftp/KNFTPCredentials.h"
#include "access/ftp/KNFTPLocalCopy.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBLocalCopy.h"
#include "platform/foundation/Dispatch.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/video/KDBearerSubtitleCopy.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>

#include <atomic>

// `currentPlayer` is called without a test for an empty function, so it must hold one.
KDVLCExternalSubtitles::KDVLCExternalSubtitles(std::function<vlc::MediaPlayer*()> currentPlayer, QObject* parent)
    : QObject(parent)
    , m_currentPlayer(std::move(currentPlayer))
{
}

// Asks every subtitle object for its address; once all have answered, adds
// the produced addresses in list order to the current engine player.
void KDVLCExternalSubtitles::attach(const QList<KNURLPtr>& entries)
{
    // State of one attach() call, shared by its completions, so it outlives the call and even this
    // object. A slot's index is the entry's position in the list; `remaining` counts entries still
    // to answer. The mutex is needed because answers may come on several threads.
    struct Group {
        QMutex mutex;
        QVector<std::optional<QUrl>> addresses;
        QVector<QString> tokens;
        int remaining = 0;
    };
    auto group = std::make_shared<Group>();
    group->addresses.resize(entries.size());
    group->tokens.resize(entries.size());
    // Set in full before the first request, so an entry that answers immediately cannot bring the
    // count to zero while others are still to be asked.
    group->remaining = int(entries.size());

    QPointer<KDVLCExternalSubtitles> self(this);
    // Queued on the application object, which lives on the main thread, and not on this object,
    // which may be gone by then; `self` is tested only once there. The lists are copied under the
    // lock and used after it is released.
    auto notify = [group, self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [group, self] {
                QVector<std::optional<QUrl>> filled;
                QVector<QString> tokens;
                {
                    QMutexLocker lock(&group->mutex);
                    filled = group->addresses;
                    tokens = group->tokens;
                }
                if (self)
                    self->addSlaves(filled, tokens);
            },
            Qt::QueuedConnection);
    };
    // With no entries no completion would ever count down to zero, so the group is finished here.
    if (entries.isEmpty()) {
        notify();
        return;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const KNURLPtr entry = entries.at(i);
        // A null entry counts as answered with an empty slot; without the countdown the group
        // would never finish.
        if (!entry) {
            QMutexLocker lock(&group->mutex);
            if (--group->remaining == 0) {
                lock.unlock();
                notify();
            }
            continue;
        }
        auto answered = std::make_shared<std::atomic_bool>(false);
        entry->generateURLWithCompletion([group, i, notify, answered](const QUrl& address, const QString& token) {
            if (answered->exchange(true))
                return; // a completion called twice leaves the group once
            QMutexLocker lock(&group->mutex);
            // An empty address leaves the slot unset but still counts as an answer, so one failing
            // entry does not hold back the others.
            if (!address.isEmpty()) {
                group->addresses[i] = address;
                group->tokens[i] = token;
            }
            if (--group->remaining == 0) {
                lock.unlock();
                notify();
            }
        });
    }
}

// Addresses the engine may open itself stay in their slots; the others are replaced by a kept copy
// or collected in `remote`. Nothing is added until all fetches have ended, which keeps the list
// order.
void KDVLCExternalSubtitles::addSlaves(QVector<std::optional<QUrl>> addresses, QVector<QString> tokens)
{
    if (!m_currentPlayer())
        return;
    // The engine opens subtitle files by address, where an ftp or smb log-on
    // or a bearer token must not go, and follows a redirect from https down
    // to http: those, and every https file, are read here, as the server's
    // user, with the token or over https only, into private copies.
    struct Remote {
        int index;
        QUrl url;
        KNFTPCredentials ftp;
        KNSMBCredentials smb;
        QString token;
    };
    QList<Remote> remote;
    for (int i = 0; i < addresses.size(); ++i) {
        const std::optional<QUrl>& address = addresses.at(i);
        if (!address)
            continue;
        const bool ftp = address->scheme().compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0;
        const bool smb = address->scheme().compare(QLatin1String("smb"), Qt::CaseInsensitive) == 0;
        const bool secure = address->scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const QString token = i < tokens.size() ? tokens.at(i) : QString();
        // Null, not empty, means no token, so an empty but non-null token still takes the bearer
        // path.
        const bool bearer = !token.isNull() && !ftp && !smb;
        if (!ftp && !smb && !bearer && !secure)
            continue;
        // The address without its login is the key of `m_copies` and the one used for fetching.
        QUrl bare = *address;
        bare.setUserInfo(QString());
        if (const auto copy = m_copies.constFind(bare); copy != m_copies.constEnd()) {
            addresses[i] = QUrl::fromLocalFile(copy->path);
        } else {
            // The log-ons are looked up here, on the main thread, so the pool thread gets finished
            // values.
            remote << Remote{i, bare, ftp ? KNFTPCredentials::forAddress(bare) : KNFTPCredentials(),
                             smb ? KNSMBCredentials::forAddress(bare) : KNSMBCredentials(), bearer ? token : QString()};
        }
    }
    QPointer<KDVLCExternalSubtitles> self(this);
    // Remembers the player this request was made for, to be compared with the current one before
    // each file is added.
    QPointer<vlc::MediaPlayer> engine(m_currentPlayer());
    auto attach = [self, engine](const QVector<std::optional<QUrl>>& ready) {
        for (const std::optional<QUrl>& address : ready) {
            if (!self || !engine || self->m_currentPlayer() != engine)
                return; // closed or re-opened meanwhile: the new media attaches its own
            if (address)
                engine->addPlaybackSlave(*address, false);
        }
    };
    if (remote.isEmpty()) {
        attach(addresses);
        return;
    }
    // Works only on captured copies and leaves this object's members alone, as they belong to the
    // main thread.
    foundation::Dispatch::pool()->start([self, addresses, remote, attach] {
        QList<SubtitleCopy> copies;
        for (const Remote& each : remote) {
            SubtitleCopy copy;
            // `token` was set only for addresses that are neither ftp nor smb, so this test cannot
            // catch those two; what reaches the last branch is ftp.
            if (!each.token.isNull() || each.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
                if (std::shared_ptr<KDBearerSubtitleCopy> fetched = KDBearerSubtitleCopy::fetch(each.url, each.token))
                    copy = SubtitleCopy{fetched, fetched->path()};
            } else if (each.url.scheme().compare(QLatin1String("smb"), Qt::CaseInsensitive) == 0) {
                if (std::shared_ptr<KNSMBLocalCopy> fetched = KNSMBLocalCopy::fetch(each.url, each.smb))
                    copy = SubtitleCopy{fetched, fetched->path()};
            } else if (std::shared_ptr<KNFTPLocalCopy> fetched = KNFTPLocalCopy::fetch(each.url, each.ftp)) {
                copy = SubtitleCopy{fetched, fetched->path()};
            }
            // Appended even when the fetch failed, so that copies.at(i) always belongs to
            // remote.at(i).
            copies << copy;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, addresses, remote, copies, attach]() mutable {
                for (int i = 0; i < remote.size(); ++i) {
                    const int index = remote.at(i).index;
                    // A failed fetch clears the slot, so the engine never gets the remote address
                    // instead. If slot 1 of three is an smb file that fails, slots 0 and 2 are
                    // still added in order.
                    addresses[index] = copies.at(i).owner ? std::optional<QUrl>(QUrl::fromLocalFile(copies.at(i).path))
                                                          : std::nullopt;
                    // Keeping the owner here, before the files are added, lets the copy outlast
                    // this lambda; otherwise it would be removed when the lambda goes.
                    if (self && copies.at(i).owner)
                        self->m_copies.insert(remote.at(i).url, copies.at(i));
                }
                attach(addresses);
            },
            Qt::QueuedConnection);
    });
}

// The order is that of the hash, not that of the subtitle list.
QStringList KDVLCExternalSubtitles::copyPaths() const
{
    QStringList paths;
    for (const auto& copy : m_copies)
        paths << copy.path;
    return paths;
}


