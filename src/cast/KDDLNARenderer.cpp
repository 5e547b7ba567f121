/*
 * Decides which rows a DLNA renderer may be given, words the refusal, and stores the renderer in a
 * keyed archive. canPlayElement narrows step by step from the kind of row, through the record's
 * location and address, to the MIME types in m_mimeTypes. That optional set is the state shared by
 * the check and the archive code. registerArchiveClass must have run before an archive holding
 * such a renderer is decoded.
 */
#include "cast/KDDLNARenderer.h"

#include "browser/KDListViewElement.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertUtils.h"
#include "settings/KDDLNASettings.h"

#include <mutex>

namespace {

const QString kIcon = QStringLiteral("%Resources%/tbRenderersTV.png");

} // namespace

KDDLNARenderer::KDDLNARenderer(const QString& uuid, const QString& name, const QString& icon, KNCoverArtPtr cover)
    : KDRenderer(KDRendererTypeDLNA, uuid, name, icon, std::move(cover))
{
}

std::shared_ptr<KDDLNARenderer> KDDLNARenderer::rendererWithUUID(const QString& uuid, const QString& name,
                                                                 const QString& cover)
{
    // The constructor is private, so std::make_shared cannot reach it and the object is made with
    // new.
    return std::shared_ptr<KDDLNARenderer>(new KDDLNARenderer(uuid, name, kIcon, coverWithAddress(cover)));
}

bool KDDLNARenderer::canPlayElement(const KDListViewElementPtr& element) const
{
    if (!element)
        return false;
    // Rows that cannot be unsupported pass before their record is looked at, so they need none.
    if (!element->canBeUnsupported())
        return true;
    const KDMediaInfoPtr media = element->mediaInfo();
    if (!media)
        return false;
    // A stored playlist row is accepted whatever it holds.
    if (media->location() == KDMediaLocationDocuments && media->type() == KDMediaTypePlaylist)
        return true;
    if (media->location() != KDMediaLocationDLNA || !media->url())
        return false;
    // A set not yet reported and an empty one are treated alike: there is nothing to compare with,
    // so the row is accepted.
    if (!m_mimeTypes || m_mimeTypes->isEmpty())
        return true;
    if (!KDDLNASettings::shared().dmrCheck())
        return true;
    const QString mime = media->mime();
    if (mime.isEmpty())
        return false;
    // The match is exact, including case. With only "audio/mpeg" reported, an "audio/flac" record
    // is refused while the check is on and accepted once it is off. A record without a MIME type
    // is refused only when the check gets this far.
    return m_mimeTypes->contains(mime);
}

void KDDLNARenderer::showUnsupportedWarningForElement(const KDListViewElementPtr& element)
{
    if (!element)
        return;
    const KDMediaInfoPtr media = element->mediaInfo();
    // A row without a record gets the unset location and so ends in the general text of the
    // default branch.
    const qint32 location = media ? media->location() : KDMediaLocationUnset;
    switch (location) {
    case KDMediaLocationDLNA:
        KNAlertUtils::showWarning(textWithName(
            "This media file is not supported by your player. If you still want to play it go to \"Settings\" / "
            "\"DLNA\" / \"Other\" and disable \"DMR Check\" option"));
        break;
    case KDMediaLocationDocuments:
    case KDMediaLocationLibrary:
    case KDMediaLocationSMBHost:
    case KDMediaLocationSMBManual:
    case KDMediaLocationFTP:
    case KDMediaLocationDropbox:
    case KDMediaLocationGoogleDrive:
    case KDMediaLocationOneDrive:
        KNAlertUtils::showWarning(textWithName(
            "This media file cannot be played by your DLNA renderer. \"%@\" supports playback from DLNA servers only."));
        break;
    default:
        KNAlertUtils::showWarning(textWithName("This media file cannot be played by your DLNA renderer."));
        break;
    }
}

QStringList KDDLNARenderer::archiveClassChain() const
{
    return {QStringLiteral("KDDLNARenderer"), QStringLiteral("KDRenderer"), QStringLiteral("NSObject")};
}

void KDDLNARenderer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    KDRenderer::encodeWithCoder(coder);
    // The key is written only for a reported set; its absence tells the decoder to leave
    // m_mimeTypes without a value.
    if (m_mimeTypes)
        coder.encodeObject(QVariant(archivedStringSet(*m_mimeTypes)), QStringLiteral("mimeTypes"));
}

void KDDLNARenderer::registerArchiveClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        foundation::KeyedUnarchiver::registerClass(
            QStringLiteral("KDDLNARenderer"), [](foundation::KeyedUnarchiver& coder) -> foundation::CodingPtr {
                ArchivedFields fields;
                // Without the common fields there is no renderer: the decoder returns null instead
                // of a half-filled object. A missing icon falls back to the default one, and the
                // transport state starts as unknown.
                if (!decodeFields(coder, fields))
                    return nullptr;
                std::shared_ptr<KDDLNARenderer> renderer(new KDDLNARenderer(
                    fields.uuid, fields.name, fields.icon.isNull() ? kIcon : fields.icon, fields.cover));
                if (coder.containsValueForKey(QStringLiteral("mimeTypes")))
                    renderer->m_mimeTypes = stringSetFromArchive(coder.decodeObject(QStringLiteral("mimeTypes")));
                return renderer;
            });
    });
}
