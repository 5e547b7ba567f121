#pragma once

#include "access/dlna/KNDLNAMediaItem.h"

#include <QString>

namespace upnp {
struct MediaObject;
}

// Kinds of resources (KNContentAnalyzer::getResourceType), numbered apart
// from the item types.
enum KNResourceType : int {
    KNResourceTypeOther = 0,
    KNResourceTypeAudio = 1,
    KNResourceTypeVideo = 2,
    KNResourceTypePicture = 3,
    KNResourceTypeSubtitle = 4,
};

// Turns one ContentDirectory object into a DLNA media item (choosing the
// best resource, gathering subtitles and a thumbnail, rewriting the server's
// addresses to the address it was reached at), and serves every browser as
// the table of MIME types and file extensions. Class methods only; no state;
// safe on any thread.
class KNContentAnalyzer {
public:
    // The item of the object's kind (by the prefix of its class), its
    // addresses rewritten to `ip` when one is given.
    static KNDLNAMediaItemPtr analyze(const upnp::MediaObject& object, const QString& ip);
    static KNDLNAMediaItemPtr analyze(const upnp::MediaObject& object) { return analyze(object, QString()); }

    static KNDLNAMediaItemPtr analyzeVideo(const upnp::MediaObject& object);
    static KNDLNAMediaItemPtr analyzeMusic(const upnp::MediaObject& object);
    static KNDLNAMediaItemPtr analyzeImage(const upnp::MediaObject& object);
    static KNDLNAMediaItemPtr analyzeUnknown(const upnp::MediaObject& object);

    static int getResourceType(const char* mime);
    static bool videoMimeNative(const char* mime);
    // Whether this device can show a picture of that MIME type: false for a
    // null string, true exactly when it is one of the listed picture types
    // (exact, case-sensitive match).
    static bool imageMimeSupported(const char* mime);

    // Rewrites "http://HOST" (HOST: the host of the item's url, else of its
    // icon) to "http://IP" in url, didl, icon and a video's subtitles, where
    // the old text is followed by ":", "/" or the end; case is ignored.
    static void updateIpAddress(const QString& ip, KNDLNAMediaItem& item);
    // Every occurrence of `target` in `string` replaced, case ignored.
    static QString replaceInString(const QString& string, const QString& target, const QString& replacement);

    static QString videoExtensionFromMime(const QString& mime);
    static QString musicExtensionFromMime(const QString& mime);
    static QString imageExtensionFromMime(const QString& mime);
    // By the MIME type's "video/", "audio/" or "image/" prefix; null otherwise.
    static QString extensionFromMime(const QString& mime);
    // The picture MIME type of a file extension, compared without regard to
    // case ("jpg" -> "image/jpeg"); a null string for any other extension.
    static QString imageMimeFromExtension(const QString& extension);
};
