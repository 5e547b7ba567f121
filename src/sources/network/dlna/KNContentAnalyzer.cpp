/*
 * Answers which picture MIME types can be shown and translates between picture file extensions and
 * MIME types. The reverse lookup searches by calling the forward one, so each MIME string is
 * spelled once for both. The list of showable types is separate and also accepts aliases such as
 * image/x-png, which the forward lookup does not return.
 */
#include "sources/network/dlna/KNContentAnalyzer.h"

#include <cstring>

bool KNContentAnalyzer::imageMimeSupported(const char* mime)
{
    if (!mime)
        return false;
    static const char* const kSupported[] = {
        "image/bmp",  "image/x-ms-bmp", "image/x-bmp",   "image/gif",     "image/ico",
        "image/icon", "image/x-icon",   "image/vnd.microsoft.icon",       "image/jpeg",
        "image/jpg",  "image/jpe",      "image/png",     "image/x-png",   "image/tiff",
        "image/tif",  "image/tiff-fx",  "image/x-tiff",  "image/heif",    "image/heic",
        "image/heif-sequence",          "image/heic-sequence",
    };
    for (const char* supported : kSupported) {
        if (std::strcmp(mime, supported) == 0)
            return true;
    }
    return false;
}

QString KNContentAnalyzer::imageMimeFromExtension(const QString& extension)
{
    const QString ext = extension.toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("heic"))
        return QStringLiteral("image/heic");
    if (ext == QLatin1String("heif"))
        return QStringLiteral("image/heif");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        return QStringLiteral("image/tiff");
    if (ext == QLatin1String("ico"))
        return QStringLiteral("image/ico");
    if (ext == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    return QString();
}

QString KNContentAnalyzer::imageExtensionFromMime(const QString& mime)
{
    // One preferred spelling per type: "tif" is left out so that image/tiff gives "tiff", and JPEG
    // is left to the fallback below. An alias such as image/x-png matches nothing here and also
    // ends as "jpg".
    static const char* const extensions[] = {"png", "heic", "heif", "gif", "tiff", "ico", "bmp"};
    for (const char* extension : extensions)
        if (mime == imageMimeFromExtension(QLatin1String(extension)))
            return QLatin1String(extension);
    return QStringLiteral("jpg");
}
