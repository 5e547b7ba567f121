#pragma once

#include <QString>

// The table of MIME types and file extensions shared by every browser.
// Class methods only; no state.
class KNContentAnalyzer {
public:
    // Whether this device can show a picture of that MIME type: false for a
    // null string, true exactly when it is one of the listed picture types
    // (exact, case-sensitive match).
    static bool imageMimeSupported(const char* mime);

    // The picture MIME type of a file extension, compared without regard to
    // case ("jpg" -> "image/jpeg"); a null string for any other extension.
    static QString imageMimeFromExtension(const QString& extension);
    // The file extension of a picture MIME type (the reverse of the table
    // above, "jpg" for JPEG and "tiff" for TIFF); "jpg" for anything else.
    static QString imageExtensionFromMime(const QString& mime);
};
