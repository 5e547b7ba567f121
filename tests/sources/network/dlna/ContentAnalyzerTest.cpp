/*
 * Checks two lookups of the analyzer that need no media object: whether a picture's MIME type is
 * supported, and which MIME type belongs to a picture's file extension. Tables of accepted and
 * refused inputs go straight into the static functions, and the tests share no state. The lookups
 * differ in one rule: MIME types must match exactly, while extensions match in any case.
 */
#include "access/dlna/KNContentAnalyzer.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentAnalyzerImageMimeSupported, AcceptsExactlyTheListedPictureTypes)
{
    for (const char* mime : {"image/bmp", "image/x-ms-bmp", "image/x-bmp", "image/gif", "image/ico", "image/icon",
                             "image/x-icon", "image/vnd.microsoft.icon", "image/jpeg", "image/jpg", "image/jpe",
                             "image/png", "image/x-png", "image/tiff", "image/tif", "image/tiff-fx", "image/x-tiff",
                             "image/heif", "image/heic", "image/heif-sequence", "image/heic-sequence"})
        EXPECT_TRUE(KNContentAnalyzer::imageMimeSupported(mime)) << mime;

    // The whole text must match, so a space at either end, a parameter after ";" or a bare
    // "image/" is refused.
    for (const char* mime : {"", "image/webp", "image/svg+xml", "IMAGE/PNG", "image/png ", " image/png", "image/",
                             "video/mp4", "image/jpeg;charset=x"})
        EXPECT_FALSE(KNContentAnalyzer::imageMimeSupported(mime)) << mime;
    EXPECT_FALSE(KNContentAnalyzer::imageMimeSupported(nullptr));
}

TEST(ContentAnalyzerImageMimeFromExtension, MapsPictureExtensionsWithoutRegardToCase)
{
    // The extension is given without its dot: "jpg" maps, ".jpg" does not. An unknown one gives a
    // null string.
    const struct {
        const char* extension;
        const char* mime; // nullptr: none
    } cases[] = {
        {"jpg", "image/jpeg"}, {"JPEG", "image/jpeg"}, {"Png", "image/png"},  {"heic", "image/heic"},
        {"HEIF", "image/heif"}, {"gif", "image/gif"},  {"tif", "image/tiff"}, {"TIFF", "image/tiff"},
        {"ico", "image/ico"},  {"bmp", "image/bmp"},   {"webp", nullptr},     {"", nullptr},
        {".jpg", nullptr},     {"mp4", nullptr},
    };
    for (const auto& c : cases) {
        const QString mime = KNContentAnalyzer::imageMimeFromExtension(QString::fromLatin1(c.extension));
        if (c.mime)
            EXPECT_EQ(mime, QString::fromLatin1(c.mime)) << c.extension;
        else
            EXPECT_TRUE(mime.isNull()) << c.extension;
    }
    EXPECT_TRUE(KNContentAnalyzer::imageMimeFromExtension(QString()).isNull());
}

} // namespace
