/*
 * Decides which list rows a Cast device may be offered and explains a refusal to the user. The
 * factory turns the device's output capabilities into a set of MIME types, and the playability
 * test consults that set last, after the row's own flag, its address, its source and the user's
 * setting. The set travels with the renderer through the keyed archive, so a decoded renderer
 * answers as the encoded one did.
 */
#include "cast/KDChromecastRenderer.h"

#include "browser/KDListViewElement.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertUtils.h"
#include "settings/KDDLNASettings.h"

#include <mutex>

namespace {

const QString kIcon = QStringLiteral("%ResourcesNamed%/Toolbar/Renderers/Chromecast");

const char* const kVideoTypes[] = {
    "video/3gp", "video/3gpp", "video/mp4", "video/MP4V-ES", "video/mov", "video/quicktime", "video/m4v", "video/x-m4v",
};

const char* const kImageTypes[] = {
    "image/bmp", "image/x-ms-bmp", "image/x-bmp", "image/gif", "image/jpeg",
    "image/jpg", "image/jpe",      "image/png",   "image/x-png",
};

const char* const kAudioTypes[] = {
    "audio/aac",   "audio/x-aac",   "audio/x-m4a", "audio/x-m4b",     "audio/x-m4p",     "audio/mp4",
    "audio/mp3",   "audio/x-mp3",   "audio/mpeg",  "audio/wav",       "audio/x-wav",     "audio/wave",
    "audio/vnd.wave", "audio/aiff", "audio/x-aiff", "audio/flac",     "audio/x-flac",    "application/ogg",
    "audio/ogg",   "audio/oga",     "audio/vorbis", "audio/opus",
};

// The array is taken by reference so that its length is deduced; a table can grow without a count
// to keep in step.
template <std::size_t N>
void insertAll(QSet<QString>& set, const char* const (&types)[N])
{
    for (const char* type : types)
        set.insert(QString::fromLatin1(type));
}

} // namespace

KDChromecastRenderer::KDChromecastRenderer(const QString& uuid, const QString& name, const QString& icon,
                                           KNCoverArtPtr cover)
    : KDRenderer(KDRendererTypeChromecast, uuid, name, icon, std::move(cover))
{
}

std::shared_ptr<KDChromecastRenderer> KDChromecastRenderer::rendererWithUUID(const QString& uuid, const QString& name,
                                                                             const QString& cover,
                                                                             bool videoOutSupport,
                                                                             bool audioOutSupport)
{
    std::shared_ptr<KDChromecastRenderer> renderer(
        new KDChromecastRenderer(uuid, name, kIcon, coverWithAddress(cover)));
    // The two capabilities add up independently: a device with audio out alone gets no picture
    // types, and one with neither gets an empty set, which matches nothing while the MIME check is
    // on.
    if (videoOutSupport) {
        insertAll(renderer->m_mimeTypes, kVideoTypes);
        insertAll(renderer->m_mimeTypes, kImageTypes);
    }
    if (audioOutSupport)
        insertAll(renderer->m_mimeTypes, kAudioTypes);
    return renderer;
}

// The tests run from cheap and general to specific, and the first that settles the matter returns.
// For example, a Dropbox row of type "video/mp4" passes the source test and is then accepted if
// the check is off or the device has video out; the same file on an FTP server is refused at the
// source test, whatever the setting.
bool KDChromecastRenderer::canPlayElement(const KDListViewElementPtr& element) const
{
    if (!element)
        return false;
    // Rows that cannot be unsupported skip all media tests, so they need no media info.
    if (!element->canBeUnsupported())
        return true;
    const KDMediaInfoPtr media = element->mediaInfo();
    if (!media || !media->url())
        return false;
    switch (media->location()) {
    case KDMediaLocationDLNA:
    case KDMediaLocationDropbox:
    case KDMediaLocationOneDrive:
        break;
    default:
        return false;
    }
    if (!KDDLNASettings::shared().dmrCheck())
        return true;
    const QString mime = media->mime();
    // With the check on, an unknown type counts as unplayable.
    if (mime.isEmpty())
        return false;
    // The lookup is exact and case-sensitive, so each spelling of a type needs its own table
    // entry.
    return m_mimeTypes.contains(mime);
}

void KDChromecastRenderer::showUnsupportedWarningForElement(const KDListViewElementPtr& element)
{
    if (!element)
        return;
    const KDMediaInfoPtr media = element->mediaInfo();
    // Without media info the location falls to the unset value and so to the general message
    // below.
    const qint32 location = media ? media->location() : KDMediaLocationUnset;
    switch (location) {
    case KDMediaLocationDLNA:
    case KDMediaLocationDropbox:
    case KDMediaLocationOneDrive:
        // These are the sources canPlayElement lets through, so here the type is the likely
        // obstacle and the text points to the setting that lifts that check. Keep both lists of
        // locations in step.
        KNAlertUtils::showWarning(textWithName(
            "This media file is not supported by your player. If you still want to play it go to \"Settings\" / "
            "\"DLNA\" / \"Other\" and disable \"DMR Check\" option"));
        break;
    case KDMediaLocationDocuments:
    case KDMediaLocationLibrary:
    case KDMediaLocationSMBHost:
    case KDMediaLocationSMBManual:
    case KDMediaLocationFTP:
    case KDMediaLocationGoogleDrive:
        KNAlertUtils::showWarning(textWithName("This media file cannot be played by your Chromecast. \"%@\" supports "
                                               "playback from DLNA / Dropbox / OneDrive servers only."));
        break;
    default:
        KNAlertUtils::showWarning(textWithName("This media file cannot be played by your Chromecast."));
        break;
    }
}

QStringList KDChromecastRenderer::archiveClassChain() const
{
    return {QStringLiteral("KDChromecastRenderer"), QStringLiteral("KDRenderer"), QStringLiteral("NSObject")};
}

void KDChromecastRenderer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    // The base class writes its fields first; this class adds only its own key.
    KDRenderer::encodeWithCoder(coder);
    coder.encodeObject(QVariant(archivedStringSet(m_mimeTypes)), QStringLiteral("mimeTypes"));
}

void KDChromecastRenderer::registerArchiveClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        foundation::KeyedUnarchiver::registerClass(
            QStringLiteral("KDChromecastRenderer"), [](foundation::KeyedUnarchiver& coder) -> foundation::CodingPtr {
                ArchivedFields fields;
                // When the common fields cannot be decoded there is no renderer at all, rather
                // than one half filled.
                if (!decodeFields(coder, fields))
                    return nullptr;
                std::shared_ptr<KDChromecastRenderer> renderer(new KDChromecastRenderer(
                    fields.uuid, fields.name, fields.icon.isNull() ? kIcon : fields.icon, fields.cover));
                // The set is restored as stored, not derived again, because the capability flags
                // are not kept as members.
                renderer->m_mimeTypes = stringSetFromArchive(coder.decodeObject(QStringLiteral("mimeTypes")));
                return renderer;
            });
    });
}
