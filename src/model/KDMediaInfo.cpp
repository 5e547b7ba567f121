/*
 * Turns a media record into a keyed archive and back, and gives location codes their analytics
 * names. encodeWithCoder and initWithCoder meet only in their string keys, so a key or value type
 * changed in one must change in the other. URLs travel as strings and are rebuilt through
 * KDURLsManager. Once the plain fields are read, decoding uses the location to complete the
 * record: FTP URLs get their server ID, a Documents record may get a file URL, and some locations
 * switch on metadata loading. registerArchiveClass ties the archived class name to this decoder.
 */
#include "model/KDMediaInfo.h"

#include "model/KDURLsManager.h"

#include <QFile>

#include <mutex>

// Both SMB codes share one name: 300 and 301 give "smb". Code 0 gives "unknown", while a number
// outside the enum, such as 999, gives "unknown_empty", so the two cases stay apart.
QString locationName(qint32 location)
{
    switch (location) {
    case KDMediaLocationUnset:
        return QStringLiteral("unknown");
    case KDMediaLocationDocuments:
        return QStringLiteral("local_documents");
    case KDMediaLocationLibrary:
        return QStringLiteral("local_ios_library");
    case KDMediaLocationDLNA:
        return QStringLiteral("dlna");
    case KDMediaLocationSMBHost:
    case KDMediaLocationSMBManual:
        return QStringLiteral("smb");
    case KDMediaLocationFTP:
        return QStringLiteral("ftp");
    case KDMediaLocationDropbox:
        return QStringLiteral("dropbox");
    case KDMediaLocationGoogleDrive:
        return QStringLiteral("google_drive");
    case KDMediaLocationOneDrive:
        return QStringLiteral("one_drive");
    default:
        return QStringLiteral("unknown_empty");
    }
}

KDMediaInfo::~KDMediaInfo()
{
    // The cover file read from the media file belongs to the record.
    if (!m_albumArtFile.isEmpty())
        QFile::remove(m_albumArtFile);
}

// The first name must equal the one passed to registerClass in registerArchiveClass, since that is
// the name the decoder is registered under.
QStringList KDMediaInfo::archiveClassChain() const
{
    return {QStringLiteral("KDMediaInfo"), QStringLiteral("NSObject")};
}

// Leaves out albumArtFile on purpose of ownership: the destructor deletes that file, so a decoded
// duplicate holding the same path would remove it from under the first record.
void KDMediaInfo::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeInt32(m_type, QStringLiteral("type"));
    coder.encodeString(m_filename, QStringLiteral("filename"));
    // Without a URL the key is not written at all.
    if (m_url)
        coder.encodeString(m_url->string(), QStringLiteral("url"));
    coder.encodeString(m_mime, QStringLiteral("mime"));
    coder.encodeString(m_didl, QStringLiteral("didl"));
    if (!m_subtitles.isEmpty()) {
        QVariantList strings;
        // When the conversion yields no value, the list stays empty and an empty list is still
        // written under the key.
        if (const auto stored = KDURLsManager::convertToStringArray(m_subtitles)) {
            for (const QString& s : *stored)
                strings.append(s);
        }
        coder.encodeObject(QVariant(strings), QStringLiteral("subtitles"));
    }
    coder.encodeBool(m_native, QStringLiteral("native"));
    if (m_videoID) {
        coder.encodeString(m_videoID->pathID(), QStringLiteral("videoID"));
        // The name identity is optional and has its own flat key; the dot in "videoID.NameID" is
        // just part of the key's text.
        if (const KNNameIDPtr nameID = m_videoID->nameID())
            coder.encodeString(nameID->stringValue(), QStringLiteral("videoID.NameID"));
    }
    coder.encodeInt32(m_width, QStringLiteral("width"));
    coder.encodeInt32(m_height, QStringLiteral("height"));
    coder.encodeString(m_title, QStringLiteral("title"));
    coder.encodeString(m_artist, QStringLiteral("artist"));
    coder.encodeString(m_album, QStringLiteral("album"));
    if (m_albumArtURL)
        coder.encodeString(m_albumArtURL->string(), QStringLiteral("albumArtURL"));
    coder.encodeInt32(m_duration, QStringLiteral("duration"));
    coder.encodeInt32(m_location, QStringLiteral("location"));
    coder.encodeString(m_serverID, QStringLiteral("serverID"));
    coder.encodeString(m_objectID, QStringLiteral("objectID"));
    coder.encodeString(m_path, QStringLiteral("path"));
}

// Builds a fresh record and has no failure return: unusable subtitles or a missing video identity
// leave those fields empty, and the rest is still read.
std::shared_ptr<KDMediaInfo> KDMediaInfo::initWithCoder(foundation::KeyedUnarchiver& coder)
{
    auto info = std::make_shared<KDMediaInfo>();
    info->m_type = coder.decodeInt32(QStringLiteral("type"));
    info->m_filename = coder.decodeString(QStringLiteral("filename"));

    // The text is kept in a variable because the Documents case below needs it again when no URL
    // can be made from it.
    const QString urlString = coder.decodeString(QStringLiteral("url"));
    info->m_url = KDURLsManager::createURLWithString(urlString);

    info->m_mime = coder.decodeString(QStringLiteral("mime"));
    info->m_didl = coder.decodeString(QStringLiteral("didl"));

    const QVariant subtitles = coder.decodeObject(QStringLiteral("subtitles"));
    // Either list type is accepted; a value of another type leaves the subtitles empty.
    if (subtitles.metaType().id() == QMetaType::QVariantList || subtitles.metaType().id() == QMetaType::QStringList) {
        QStringList strings;
        for (const QVariant& v : subtitles.toList()) {
            // Elements that are not strings are dropped, so the list can come back shorter than it
            // was stored.
            if (v.metaType().id() == QMetaType::QString)
                strings.append(v.toString());
        }
        info->m_subtitles = KDURLsManager::convertToURLsArray(strings).value_or(QVector<KNURLPtr>());
    }

    info->m_native = coder.decodeBool(QStringLiteral("native"));

    // Without a path identity there is no video identity, whatever name
    // identity was stored.
    const QString pathID = coder.decodeString(QStringLiteral("videoID"));
    // The test is for null, not empty: a path identity that is empty but not null still creates a
    // video identity.
    if (!pathID.isNull())
        info->m_videoID = KNVideoID::videoIDWithPath(
            pathID, KNNameID::nameIDWithStringValue(coder.decodeString(QStringLiteral("videoID.NameID"))));

    info->m_width = coder.decodeInt32(QStringLiteral("width"));
    info->m_height = coder.decodeInt32(QStringLiteral("height"));
    info->m_title = coder.decodeString(QStringLiteral("title"));
    info->m_artist = coder.decodeString(QStringLiteral("artist"));
    info->m_album = coder.decodeString(QStringLiteral("album"));
    info->m_albumArtURL = KDURLsManager::createThumbnailURLWithString(coder.decodeString(QStringLiteral("albumArtURL")));
    info->m_duration = coder.decodeInt32(QStringLiteral("duration"));
    info->m_location = coder.decodeInt32(QStringLiteral("location"));
    info->m_serverID = coder.decodeString(QStringLiteral("serverID"));
    info->m_objectID = coder.decodeString(QStringLiteral("objectID"));
    info->m_path = coder.decodeString(QStringLiteral("path"));

    // FTP addresses log in as the manual server the record came from.
    if (info->m_location == KDMediaLocationFTP) {
        // The temporary list copies pointers, so setServerID reaches the record's own URL objects.
        // This has to follow the decoding of url, subtitles and serverID.
        for (const KNURLPtr& url : QVector<KNURLPtr>{info->m_url} + info->m_subtitles)
            if (url)
                url->setServerID(info->m_serverID);
    }

    // loadMetadata is not archived, so it is derived here from the location; locations without a
    // case keep the default false.
    switch (info->m_location) {
    case KDMediaLocationDocuments:
        // A Documents path stored as plain text. No text at all stays
        // without a URL rather than pointing at Documents itself.
        if (!info->m_url && !urlString.isEmpty())
            info->m_url = KDURLsManager::createURLWithFilePath(urlString);
        info->m_loadMetadata = true;
        break;
    case KDMediaLocationLibrary:
    case KDMediaLocationSMBHost:
    case KDMediaLocationSMBManual:
    case KDMediaLocationFTP:
    case KDMediaLocationDropbox:
    case KDMediaLocationGoogleDrive:
        info->m_loadMetadata = true;
        break;
    default:
        break;
    }
    return info;
}

void KDMediaInfo::registerArchiveClass()
{
    static std::once_flag once;
    // The flag makes concurrent first calls register once, and each caller returns only after that
    // registration has finished.
    std::call_once(once, [] {
        foundation::KeyedUnarchiver::registerClass(QStringLiteral("KDMediaInfo"), [](foundation::KeyedUnarchiver& coder) {
            return foundation::CodingPtr(initWithCoder(coder));
        });
    });
}
