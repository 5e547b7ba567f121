/*
 * Runs a table of media rows through canPlayElement on each kind of playback target and compares
 * every answer with the expected one. A table entry names a target variant, the properties of the
 * row and the state of the shared DMR check; the test writes that setting, builds the target and
 * the row, and asks once. Two further tests pin the MIME sets that a Cast device derives from its
 * capabilities, and the refusal of a null row. The table relies on those sets, so a change to the
 * Cast lists can show up in both places.
 */
#include "RendererTestSupport.h"

#include "cast/KDChromecastRenderer.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDIOSRenderer.h"

#include <cctype>
#include <optional>

namespace {

using rendertest::row;

// A target of no particular kind: keeps the base answers.
class PlainRenderer : public KDRenderer {
public:
    PlainRenderer()
        : KDRenderer(7, QStringLiteral("plain"), QStringLiteral("Plain"), QString())
    {
    }
};

// The three DLNA variants keep apart a list that was never set, a list set to nothing and a filled
// one. The table expects the first two to accept a type as odd as "video/x-anything" or
// "audio/x-anything" with the check on, so an empty list counts as no restriction, not as "plays
// nothing". CastNeither is the opposite: its empty set refuses "video/mp4" while the check is on.
enum class Target {
    Device,
    DLNAWithList,   // reported "video/mp4" and "image/png"
    DLNANoList,     // never reported
    DLNAEmptyList,  // reported nothing
    CastVideo,      // video out only: video and picture types
    CastAudio,      // audio out only
    CastNeither,    // no capability: empty set
    Base,
};

// Device hands out the shared object, while the other variants come from a factory or constructor.
// All DLNA variants use one uuid and name, and so do all Cast variants, so a different answer
// within a kind can only come from the MIME list or the capability flags.
KDRendererPtr makeTarget(Target target)
{
    // There is no default label, so a compiler that checks enum switches can point at an
    // enumerator added without a branch here.
    switch (target) {
    case Target::Device:
        return KDIOSRenderer::shared();
    case Target::DLNAWithList: {
        auto r = KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:dmr"), QStringLiteral("TV"), QString());
        // Both entries are lower case and QSet compares strings exactly, which is why the table
        // expects "VIDEO/MP4" to be refused.
        r->setMimeTypes(QSet<QString> {QStringLiteral("video/mp4"), QStringLiteral("image/png")});
        return r;
    }
    case Target::DLNANoList:
        return KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:dmr"), QStringLiteral("TV"), QString());
    case Target::DLNAEmptyList: {
        auto r = KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:dmr"), QStringLiteral("TV"), QString());
        // The call matters even though the set is empty: it is the only difference from
        // DLNANoList, where setMimeTypes is not called.
        r->setMimeTypes(QSet<QString>());
        return r;
    }
    case Target::CastVideo:
        // The last two arguments are video out and audio out, in that order; the three Cast
        // branches differ in nothing else.
        return KDChromecastRenderer::rendererWithUUID(QStringLiteral("cast-1"), QStringLiteral("Den"), QString(), true,
                                                      false);
    case Target::CastAudio:
        return KDChromecastRenderer::rendererWithUUID(QStringLiteral("cast-1"), QStringLiteral("Den"), QString(), false,
                                                      true);
    case Target::CastNeither:
        return KDChromecastRenderer::rendererWithUUID(QStringLiteral("cast-1"), QStringLiteral("Den"), QString(), false,
                                                      false);
    case Target::Base:
        return std::make_shared<PlainRenderer>();
    }
    return nullptr;
}

// Entries are filled by position, and neighbouring fields share a type: swapping location with
// type, or two of the four flags, still compiles and silently tests something else. The flags of
// "device DLNA webp picture", true, true, true, false, read as: has an address, may be refused,
// check on, refusal expected.
struct Case {
    const char* label;
    Target target;
    qint32 location;
    qint32 type;
    const char* mime; // nullptr: the record has no MIME type
    bool withURL;
    // When false, the device, DLNA and Cast entries expect acceptance even for a wrong location,
    // an unlisted type or a missing address. The base target is the exception and still answers
    // false.
    bool canBeUnsupported;
    // Switching this off lifts only the MIME comparison for DLNA and Cast targets. A missing
    // address or an unsuitable location is still refused, and this device refuses a webp picture
    // from a media server either way.
    bool dmrCheck;
    bool expected;
};

// Location is a rule of its own, apart from the MIME type. Among rows that may be refused, the
// DLNA entries accept the DLNA location, plus a playlist stored in Documents even without an
// address. The Cast entries accept DLNA, Dropbox and OneDrive, but refuse Google Drive, SMB and
// Documents even with the check off, and the stored playlist too.
constexpr qint32 kDocs = KDMediaLocationDocuments;
constexpr qint32 kLib = KDMediaLocationLibrary;
constexpr qint32 kDLNA = KDMediaLocationDLNA;
constexpr qint32 kSMB = KDMediaLocationSMBHost;
constexpr qint32 kFTP = KDMediaLocationFTP;
constexpr qint32 kDropbox = KDMediaLocationDropbox;
constexpr qint32 kGDrive = KDMediaLocationGoogleDrive;
constexpr qint32 kOneDrive = KDMediaLocationOneDrive;
constexpr qint32 kVideo = KDMediaTypeVideo;
constexpr qint32 kImage = KDMediaTypeImage;
constexpr qint32 kMusic = KDMediaTypeMusic;
constexpr qint32 kPlaylist = KDMediaTypePlaylist;

// Many entries come in pairs that differ in one field, so a failure points at one rule. For
// example, "audio/mpeg" is not in the DLNA list of "video/mp4" and "image/png", so it is refused
// with the check on and accepted with it off. Labels also become test names, which must be unique:
// two labels that differ only in punctuation would collide.
const Case kCases[] = {
    // This device: only media-server pictures it cannot show are refused.
    {"device documents video", Target::Device, kDocs, kVideo, "video/x-unknown", true, true, true, true},
    {"device DLNA video of any type", Target::Device, kDLNA, kVideo, "video/x-unknown", true, true, true, true},
    {"device DLNA png picture", Target::Device, kDLNA, kImage, "image/png", true, true, true, true},
    {"device DLNA heic picture", Target::Device, kDLNA, kImage, "image/heic-sequence", true, true, true, true},
    {"device DLNA webp picture", Target::Device, kDLNA, kImage, "image/webp", true, true, true, false},
    {"device DLNA picture, type in capitals", Target::Device, kDLNA, kImage, "IMAGE/PNG", true, true, true, false},
    {"device DLNA picture without type", Target::Device, kDLNA, kImage, nullptr, true, true, true, false},
    {"device DLNA picture, check off", Target::Device, kDLNA, kImage, "image/webp", true, true, false, false},
    {"device DLNA picture, may not be refused", Target::Device, kDLNA, kImage, "image/webp", true, false, true, true},
    {"device SMB picture of unknown type", Target::Device, kSMB, kImage, "image/webp", true, true, true, true},
    {"device row without address", Target::Device, kDLNA, kVideo, nullptr, false, true, true, true},

    // DLNA renderer with a reported list.
    {"dlna listed type", Target::DLNAWithList, kDLNA, kVideo, "video/mp4", true, true, true, true},
    {"dlna unlisted type", Target::DLNAWithList, kDLNA, kMusic, "audio/mpeg", true, true, true, false},
    {"dlna listed type, other case", Target::DLNAWithList, kDLNA, kVideo, "VIDEO/MP4", true, true, true, false},
    {"dlna no MIME type", Target::DLNAWithList, kDLNA, kVideo, nullptr, true, true, true, false},
    {"dlna unlisted type, check off", Target::DLNAWithList, kDLNA, kMusic, "audio/mpeg", true, true, false, true},
    {"dlna no MIME type, check off", Target::DLNAWithList, kDLNA, kVideo, nullptr, true, true, false, true},
    {"dlna listed type without address", Target::DLNAWithList, kDLNA, kVideo, "video/mp4", false, true, true, false},
    {"dlna without address, check off", Target::DLNAWithList, kDLNA, kVideo, "video/mp4", false, true, false, false},
    {"dlna unlisted, may not be refused", Target::DLNAWithList, kDLNA, kMusic, "audio/mpeg", true, false, true, true},
    {"dlna documents video", Target::DLNAWithList, kDocs, kVideo, "video/mp4", true, true, false, false},
    {"dlna stored playlist", Target::DLNAWithList, kDocs, kPlaylist, nullptr, false, true, true, true},
    {"dlna playlist type elsewhere", Target::DLNAWithList, kSMB, kPlaylist, nullptr, true, true, true, false},
    {"dlna library song", Target::DLNAWithList, kLib, kMusic, "audio/mpeg", true, true, false, false},
    {"dlna dropbox listed type", Target::DLNAWithList, kDropbox, kVideo, "video/mp4", true, true, false, false},
    {"dlna documents video, may not be refused", Target::DLNAWithList, kDocs, kVideo, nullptr, false, false, true,
     true},

    // DLNA renderer that reported no list, or an empty one.
    {"dlna unreported, any type", Target::DLNANoList, kDLNA, kMusic, "audio/x-anything", true, true, true, true},
    {"dlna unreported, no MIME type", Target::DLNANoList, kDLNA, kMusic, nullptr, true, true, true, true},
    {"dlna unreported, no address", Target::DLNANoList, kDLNA, kMusic, "audio/mpeg", false, true, true, false},
    {"dlna unreported, FTP row", Target::DLNANoList, kFTP, kMusic, "audio/mpeg", true, true, true, false},
    {"dlna empty list, any type", Target::DLNAEmptyList, kDLNA, kVideo, "video/x-anything", true, true, true, true},

    // Cast device.
    {"cast video, dropbox png", Target::CastVideo, kDropbox, kImage, "image/png", true, true, true, true},
    {"cast video, dropbox mp3", Target::CastVideo, kDropbox, kMusic, "audio/mpeg", true, true, true, false},
    {"cast video, dropbox mp3, check off", Target::CastVideo, kDropbox, kMusic, "audio/mpeg", true, true, false, true},
    {"cast video, DLNA mp4", Target::CastVideo, kDLNA, kVideo, "video/mp4", true, true, true, true},
    {"cast video, onedrive quicktime", Target::CastVideo, kOneDrive, kVideo, "video/quicktime", true, true, true,
     true},
    {"cast video, type in other case", Target::CastVideo, kDLNA, kVideo, "video/mp4v-es", true, true, true, false},
    {"cast video, no MIME type", Target::CastVideo, kDLNA, kVideo, nullptr, true, true, true, false},
    {"cast video, no MIME type, check off", Target::CastVideo, kDLNA, kVideo, nullptr, true, true, false, true},
    {"cast video, no address", Target::CastVideo, kDLNA, kVideo, "video/mp4", false, true, true, false},
    {"cast video, no address, check off", Target::CastVideo, kDropbox, kVideo, "video/mp4", false, true, false,
     false},
    {"cast video, google drive mp4", Target::CastVideo, kGDrive, kVideo, "video/mp4", true, true, false, false},
    {"cast video, documents mp4", Target::CastVideo, kDocs, kVideo, "video/mp4", true, true, false, false},
    {"cast video, SMB mp4", Target::CastVideo, kSMB, kVideo, "video/mp4", true, true, false, false},
    {"cast video, SMB mp4, may not be refused", Target::CastVideo, kSMB, kVideo, "video/mp4", true, false, true,
     true},
    {"cast video, stored playlist", Target::CastVideo, kDocs, kPlaylist, nullptr, false, true, true, false},
    {"cast audio, onedrive ogg", Target::CastAudio, kOneDrive, kMusic, "application/ogg", true, true, true, true},
    {"cast audio, DLNA png", Target::CastAudio, kDLNA, kImage, "image/png", true, true, true, false},
    {"cast neither, DLNA mp4", Target::CastNeither, kDLNA, kVideo, "video/mp4", true, true, true, false},
    {"cast neither, DLNA mp4, check off", Target::CastNeither, kDLNA, kVideo, "video/mp4", true, true, false, true},

    // The base target refuses every row that may be refused.
    {"base DLNA mp4", Target::Base, kDLNA, kVideo, "video/mp4", true, true, false, false},
    {"base documents video", Target::Base, kDocs, kVideo, "video/mp4", true, true, true, false},
    {"base, may not be refused", Target::Base, kDocs, kVideo, "video/mp4", true, false, true, false},
};

// WithParamInterface adds the parameter to a fixture that is already a test class; TestWithParam
// would bring in a second test base.
class CanPlayElementTest : public rendertest::RendererFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(CanPlayElementTest, AnswersAsTheTargetKindRules)
{
    const Case& c = GetParam();
    // The setting is shared by the whole process, so it is written for true as well as false;
    // otherwise an entry could run with the value left by the one before.
    KDDLNASettings::shared().setDmrCheck(c.dmrCheck);
    const KDRendererPtr target = makeTarget(c.target);
    // A missing type becomes a null QString, which also counts as empty.
    const QString mime = c.mime ? QString::fromLatin1(c.mime) : QString();
    EXPECT_EQ(target->canPlayElement(row(c.location, c.type, mime, c.withURL, c.canBeUnsupported)), c.expected)
        << c.label;
}

// The generator supplies the last part of the test name, as in
// Table/CanPlayElementTest.AnswersAsTheTargetKindRules/dlna_listed_type, which can be used in a
// test filter.
INSTANTIATE_TEST_SUITE_P(Table, CanPlayElementTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.label;
                             for (char& ch : name) {
                                 // GoogleTest accepts only letters, digits and underscores here,
                                 // so "dlna no MIME type, check off" becomes
                                 // "dlna_no_MIME_type__check_off". The cast is needed because
                                 // isalnum is undefined for negative values, which a signed char
                                 // can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

class CastMimeSetTest : public rendertest::RendererFixture {};

TEST_F(CastMimeSetTest, CapabilitiesGiveTheUnionOfTheFixedLists)
{
    const auto video = KDChromecastRenderer::rendererWithUUID(QStringLiteral("c"), QStringLiteral("n"), QString(),
                                                              true, false);
    const auto audio = KDChromecastRenderer::rendererWithUUID(QStringLiteral("c"), QStringLiteral("n"), QString(),
                                                              false, true);
    const auto both = KDChromecastRenderer::rendererWithUUID(QStringLiteral("c"), QStringLiteral("n"), QString(),
                                                             true, true);
    // A set keeps a repeated string once, so the total of 17 holds only while all entries behind
    // it are distinct. Adding a type to a fixed list means changing these counts.
    EXPECT_EQ(video->mimeTypes().size(), 8 + 9);
    EXPECT_EQ(audio->mimeTypes().size(), 22);
    // On QSet, + is the union, so a type found in both sets would be counted once and the result
    // may be smaller than 17 + 22.
    EXPECT_EQ(both->mimeTypes(), video->mimeTypes() + audio->mimeTypes());
    // The capitals are part of the stored string; the table entry "cast video, type in other case"
    // relies on them when it expects "video/mp4v-es" to be refused.
    EXPECT_TRUE(video->mimeTypes().contains(QStringLiteral("video/MP4V-ES")));
    EXPECT_TRUE(video->mimeTypes().contains(QStringLiteral("image/x-png")));
    EXPECT_FALSE(video->mimeTypes().contains(QStringLiteral("audio/mpeg")));
    EXPECT_TRUE(audio->mimeTypes().contains(QStringLiteral("audio/opus")));
    EXPECT_TRUE(audio->mimeTypes().contains(QStringLiteral("application/ogg")));
}

TEST_F(CastMimeSetTest, NullRowIsRefusedByEveryTarget)
{
    // One variant stands for each kind of target. Even this device, which accepts nearly every row
    // in the table, has to answer false here.
    for (Target t : {Target::Device, Target::DLNANoList, Target::CastVideo, Target::Base})
        EXPECT_FALSE(makeTarget(t)->canPlayElement(nullptr));
}

} // namespace
