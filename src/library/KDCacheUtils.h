#pragma once

#include "browser/KDCommand.h"
#include "browser/KDListViewElement.h"

#include <QList>

// Turns a stored favourite or history record back into the list row it was
// saved from: name, icon, cover, play or browse command, and the long-press
// commands the caller hands in. No state; one operation per source, picked by
// the caller from the record's location.
//
// The operations write into the record itself (the one the calling store
// holds): SMB and FTP records get a playable address built with the
// credentials that are valid now (a manual server's, or the keychain's for a
// discovered SMB host), video records a video identity and subtitles built
// from it, and music records of remote sources are marked for tag reading.
// The credentials stay in memory inside the address objects: the strings that
// are archived at the store's next save carry none. Main thread only.
class KDCacheUtils {
public:
    // 100 Documents.
    static KDListViewElementPtr listViewElementForLocalMedia(const KDMediaInfoPtr& media, bool playOne,
                                                             const QList<KDCommandPtr>& extraCommands);
    // 101 music library and Photos.
    static KDListViewElementPtr listViewElementForITunesMedia(const KDMediaInfoPtr& media, bool playOne,
                                                              const QList<KDCommandPtr>& extraCommands);
    // 200 DLNA server. A playable record without an address gets no commands.
    static KDListViewElementPtr listViewElementForDLNAMedia(const KDMediaInfoPtr& media, bool playOne,
                                                            const QList<KDCommandPtr>& extraCommands);
    // 300 discovered SMB host, 301 manual SMB server.
    static KDListViewElementPtr listViewElementForSMBMedia(const KDMediaInfoPtr& media, bool playOne,
                                                           const QList<KDCommandPtr>& extraCommands);
    // 400 FTP server.
    static KDListViewElementPtr listViewElementForFTPMedia(const KDMediaInfoPtr& media, bool playOne,
                                                           const QList<KDCommandPtr>& extraCommands);
    // 500 Dropbox, 600 Google Drive, 700 OneDrive: the stored address is kept.
    static KDListViewElementPtr listViewElementForDropboxMedia(const KDMediaInfoPtr& media, bool playOne,
                                                               const QList<KDCommandPtr>& extraCommands);
    static KDListViewElementPtr listViewElementForGoogleDriveMedia(const KDMediaInfoPtr& media, bool playOne,
                                                                   const QList<KDCommandPtr>& extraCommands);
    static KDListViewElementPtr listViewElementForOneDriveMedia(const KDMediaInfoPtr& media, bool playOne,
                                                                const QList<KDCommandPtr>& extraCommands);

    // The operation of the record's location; nullptr for a location no
    // operation serves.
    static KDListViewElementPtr listViewElementForMedia(const KDMediaInfoPtr& media, bool playOne,
                                                        const QList<KDCommandPtr>& extraCommands);

    // The play command of a playable media type (music, image, video): the
    // class's play-one command or its list command; nullptr for other types.
    static KDCommandPtr playCommandForType(qint32 type, bool playOne);

    // The folder an SMB file record lives in. SMB records keep the whole
    // path of their item (file name included); other sources keep the folder.
    static QString smbFolderOfRecord(const KDMediaInfo& media);

    // The credentials an SMB record is opened with now: a manual server's
    // (location 301, empty when the server is gone) or the keychain's for a
    // discovered host (the host is the record's serverID).
    struct SMBLogin {
        QString host;
        QString user;
        QString password;
    };
    static SMBLogin smbLoginForRecord(const KDMediaInfo& media);
};
