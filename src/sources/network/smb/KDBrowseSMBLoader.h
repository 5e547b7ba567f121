#pragma once

#include "access/smb/KNSMB3Browser.h"
#include "browser/KDPlainLoader.h"

#include <QString>
#include <QUrl>

#include <memory>

// The rows of one SMB folder (or of a host's share list), in the server's
// listing order: folders open the next column; videos, pictures and music
// play, each with its extra commands; other files only offer delete. A
// subtitle whose name matches a video goes with that video and keeps its own
// row. A listing that fails (wrong credentials, no server) ends in the error
// state with a message, never in an empty done list; the message names the
// reason when the failure tells it (the log-on was refused, the server did not
// answer). The loader reloads
// itself (as a new loader) after a delete of one of its rows.
class KDBrowseSMBLoader : public KDPlainLoader {
public:
    static std::shared_ptr<KDBrowseSMBLoader> loaderWithUrl(const QUrl& url, const QString& user,
                                                           const QString& password, qint32 location,
                                                           const QString& serverId,
                                                           qint64 numberOfPathComponentsInHost);
    KDBrowseSMBLoader();
    ~KDBrowseSMBLoader() override;

    static QString fileDeletedNotification(); // "KDSMBFileDeletedNotification"

    QUrl url() const { return m_url; }
    QString uuid() const { return m_uuid; }

    void start() override;
    // `error`: the errno of a listing that did not finish. Any thread: the
    // rows and the result reach the list on the main thread.
    void processFiles(const QList<KNSMB3ItemPtr>& items, bool finished, int error = 0);
    // The record path of a decoded address path: unchanged for a discovered
    // host; for a manual server whose host field holds path components, those
    // leading components dropped and the rest joined without a leading "/".
    QString pathFromString(const QString& string) const;
    void smbFileDeleted(const QString& loaderUUID);

private:
    QUrl m_url;
    QString m_user;
    QString m_password;
    qint32 m_location = 0;
    QString m_serverId;
    qint64 m_numberOfPathComponentsInHost = 0;
    QString m_uuid;
    std::shared_ptr<KNSMB3Browser> m_browser;
};
