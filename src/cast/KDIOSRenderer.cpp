/*
 * Represents the local computer as a playback target, with a single shared instance whose name and
 * icon are settled when it is first asked for. canPlayElement accepts rows by default and consults
 * KNContentAnalyzer just for pictures from media servers. A refused row gets a plain warning, or
 * for media-server records an alert that can also start the row's diagnostics command.
 */
#include "cast/KDIOSRenderer.h"

#include "access/dlna/KDDLNADiagnosticsMarker.h"
#include "access/dlna/KNContentAnalyzer.h"
#include "browser/KDListViewElement.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Device.h"

#include <mutex>

namespace {

bool isPadIdiom()
{
    return ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad;
}

} // namespace

KDIOSRenderer::KDIOSRenderer()
    : KDRenderer(KDRendererTypeDevice, QStringLiteral(""), displayName(),
                 isPadIdiom() ? QStringLiteral("%Resources%/tbRenderersComputer.png")
                              : QStringLiteral("%Resources%/tbRenderersPhone.png"))
{
}

QString KDIOSRenderer::displayName()
{
    return foundation::localized("This Computer");
}

std::shared_ptr<KDIOSRenderer> KDIOSRenderer::shared()
{
    static std::once_flag once;
    static std::shared_ptr<KDIOSRenderer> instance;
    // The instance is made on the first call, exactly once even if several threads ask together;
    // the private constructor rules out std::make_shared.
    std::call_once(once, [] { instance.reset(new KDIOSRenderer); });
    return instance;
}

bool KDIOSRenderer::canPlayElement(const KDListViewElementPtr& element) const
{
    if (!element)
        return false;
    if (!element->canBeUnsupported())
        return true;
    const KDMediaInfoPtr media = element->mediaInfo();
    // A row without a record skips this test and is accepted, whereas KDDLNARenderer refuses it.
    if (media && media->location() == KDMediaLocationDLNA && media->type() == KDMediaTypeImage) {
        const QString mime = media->mime();
        // A null string is passed on as a null pointer, because toUtf8() would turn it into an
        // empty C string and the analyzer could not tell the two apart.
        if (mime.isNull())
            return KNContentAnalyzer::imageMimeSupported(nullptr);
        return KNContentAnalyzer::imageMimeSupported(mime.toUtf8().constData());
    }
    return true;
}

void KDIOSRenderer::showUnsupportedWarningForElement(const KDListViewElementPtr& element)
{
    if (!element)
        return;
    const QString text = foundation::localized("This media file cannot be played on this computer.");
    const KDMediaInfoPtr media = element->mediaInfo();
    if (!media || media->location() != KDMediaLocationDLNA) {
        KNAlertUtils::showWarning(text);
        return;
    }

    KNAlertController* alert = KNAlertController::alertControllerWithTitle(foundation::localized("Warning"), text,
                                                                           KNAlertController::StyleAlert);
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("OK"), KNAlertAction::StyleDefault));
    for (const KDCommandPtr& command : element->extraCommands()) {
        // The diagnostics command is recognised by its marker type, not by its title. The loop
        // ends at the first match, so the alert gets at most one such button, after "OK".
        if (!dynamic_cast<const KDDLNADiagnosticsMarker*>(command.get()))
            continue;
        // The lambda copies both pointers, since the loop's reference to the command is gone by
        // the time the button is pressed.
        alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Diagnostics"),
                                                        KNAlertAction::StyleDefault,
                                                        [command, media] { command->executeWithMedia(media); }));
        break;
    }
    alert->show();
}

QStringList KDIOSRenderer::archiveClassChain() const
{
    return {QStringLiteral("KDIOSRenderer"), QStringLiteral("KDRenderer"), QStringLiteral("NSObject")};
}
