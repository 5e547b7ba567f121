/*
 * Holds the data of one media item, with integer codes for its kind and its source. The accessors
 * only store and return values: they do not validate, notify or lock. Most fields survive
 * archiving through encodeWithCoder and initWithCoder, while the group marked as not archived
 * starts from its defaults in a decoded record, apart from loadMetadata, which decoding may set
 * from the location. The record also owns a file on disk, which ties its lifetime to that file.
 */
#pragma once

#include "model/KNURL.h"
#include "model/KNVideoID.h"
#include "platform/foundation/KeyedArchiver.h"

#include <QString>
#include <QVector>

#include <memory>

// Media type codes of KDMediaInfo::type().
enum KDMediaType : qint32 {
    // These numbers are written to archives as they are, so changing one would make stored records
    // read back with a different type.
    KDMediaTypeMusic = 100,
    KDMediaTypeImage = 101,
    KDMediaTypeVideo = 102,
    KDMediaTypePlaylist = 200,
    KDMediaTypeFolder = 300,
};

// Location codes of KDMediaInfo::location().
enum KDMediaLocation : qint32 {
    // Equals the initial value of m_location, so a new record counts as unset. Like the type
    // codes, these numbers are archived and must stay stable.
    KDMediaLocationUnset = 0,
    KDMediaLocationDocuments = 100,
    KDMediaLocationLibrary = 101,
    KDMediaLocationDLNA = 200,
    // The two SMB codes stay distinct in the record and the archive, although locationName gives
    // both the same name.
    KDMediaLocationSMBHost = 300,
    KDMediaLocationSMBManual = 301,
    KDMediaLocationFTP = 400,
    KDMediaLocationDropbox = 500,
    KDMediaLocationGoogleDrive = 600,
    KDMediaLocationOneDrive = 700,
};

// The analytics name of a location code ("local_documents", "smb", ...).
QString locationName(qint32 location);

namespace photos {
// A forward declaration is enough for the shared pointer held below; code that uses the asset
// itself needs the full type.
class Asset; // a Photos library item
}

// The one record describing a playable or browsable item of any source.
// Records have no equality of their own: two records are the same only when
// they are the same object. A record is duplicated only by archiving it.
class KDMediaInfo : public foundation::Coding {
public:
    KDMediaInfo() = default;
    ~KDMediaInfo() override; // deletes albumArtFile when set
    // Two copies would hold the same albumArtFile, and the first one destroyed would delete it for
    // the other. Declaring these also leaves the class without move operations.
    KDMediaInfo(const KDMediaInfo&) = delete;
    KDMediaInfo& operator=(const KDMediaInfo&) = delete;

    // A plain integer rather than the enum, so a code read from an archive is kept even when no
    // enumerator matches it.
    qint32 type() const { return m_type; }
    void setType(qint32 v) { m_type = v; }
    QString filename() const { return m_filename; }
    void setFilename(const QString& v) { m_filename = v; }
    // Hands out the pointer, so a change made through it, such as setServerID, also changes the
    // record's URL.
    KNURLPtr url() const { return m_url; }
    void setUrl(KNURLPtr v) { m_url = std::move(v); }
    QString mime() const { return m_mime; }
    void setMime(const QString& v) { m_mime = v; }
    QString didl() const { return m_didl; }
    void setDidl(const QString& v) { m_didl = v; }
    // The returned list is separate, so adding to it does not alter the record, but its elements
    // are the same URL objects.
    QVector<KNURLPtr> subtitles() const { return m_subtitles; }
    void setSubtitles(const QVector<KNURLPtr>& v) { m_subtitles = v; }
    bool native() const { return m_native; }
    void setNative(bool v) { m_native = v; }
    KNVideoIDPtr videoID() const { return m_videoID; }
    void setVideoID(KNVideoIDPtr v) { m_videoID = std::move(v); }
    qint32 width() const { return m_width; }
    void setWidth(qint32 v) { m_width = v; }
    qint32 height() const { return m_height; }
    void setHeight(qint32 v) { m_height = v; }
    QString title() const { return m_title; }
    void setTitle(const QString& v) { m_title = v; }
    QString artist() const { return m_artist; }
    void setArtist(const QString& v) { m_artist = v; }
    QString album() const { return m_album; }
    void setAlbum(const QString& v) { m_album = v; }
    KNThumbnailURLPtr albumArtURL() const { return m_albumArtURL; }
    void setAlbumArtURL(KNThumbnailURLPtr v) { m_albumArtURL = std::move(v); }
    qint32 duration() const { return m_duration; }
    void setDuration(qint32 v) { m_duration = v; }
    qint32 location() const { return m_location; }
    void setLocation(qint32 v) { m_location = v; }
    QString serverID() const { return m_serverID; }
    void setServerID(const QString& v) { m_serverID = v; }
    QString objectID() const { return m_objectID; }
    void setObjectID(const QString& v) { m_objectID = v; }
    QString path() const { return m_path; }
    void setPath(const QString& v) { m_path = v; }

    // Not archived.
    bool loadMetadata() const { return m_loadMetadata; }
    void setLoadMetadata(bool v) { m_loadMetadata = v; }
    QString albumArtFile() const { return m_albumArtFile; }
    // Hands the file over to the record. The setter touches no file; the destructor deletes the
    // path held at that moment, so set an empty string first to keep the file.
    void setAlbumArtFile(const QString& v) { m_albumArtFile = v; }
    qint32 trackNumber() const { return m_trackNumber; }
    void setTrackNumber(qint32 v) { m_trackNumber = v; }
    double creationDate() const { return m_creationDate; }
    void setCreationDate(double v) { m_creationDate = v; }
    std::shared_ptr<photos::Asset> photoAsset() const { return m_photoAsset; }
    void setPhotoAsset(std::shared_ptr<photos::Asset> v) { m_photoAsset = std::move(v); }

    // Keyed archive ("KDMediaInfo").
    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    // Static because it creates the record itself; registerArchiveClass wraps it as the decoder
    // callback.
    static std::shared_ptr<KDMediaInfo> initWithCoder(foundation::KeyedUnarchiver& coder);
    // Registers the decoder with the keyed unarchiver (done once, idempotent).
    static void registerArchiveClass();

private:
    // Zero matches none of the KDMediaType codes, so a new record has no valid type until one is
    // set.
    qint32 m_type = 0;
    QString m_filename;
    KNURLPtr m_url;
    QString m_mime;
    QString m_didl;
    QVector<KNURLPtr> m_subtitles;
    bool m_native = false;
    KNVideoIDPtr m_videoID;
    qint32 m_width = 0;
    qint32 m_height = 0;
    QString m_title;
    QString m_artist;
    QString m_album;
    KNThumbnailURLPtr m_albumArtURL;
    qint32 m_duration = 0;
    qint32 m_location = 0;
    QString m_serverID;
    QString m_objectID;
    QString m_path;

    // Becomes true during decoding for the locations listed in initWithCoder.
    bool m_loadMetadata = false;
    // Empty means there is no file to delete.
    QString m_albumArtFile;
    qint32 m_trackNumber = 0;
    double m_creationDate = 0;
    std::shared_ptr<photos::Asset> m_photoAsset;
};

using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;
