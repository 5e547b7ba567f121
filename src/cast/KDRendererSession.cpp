/*
 * Links the renderer sessions to the state notifications of the renderers list and reports their
 * failed commands. Observers are registered under the owner's address, so an owner whose callbacks
 * use it must call stopObservingRendererState() before it is destroyed.
 */
#include "cast/KDRendererSession.h"

#include "cast/KDDLNARenderer.h"
#include "cast/KDRenderersList.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDebug>

namespace rendersession {

void observeRendererState(const void* owner, std::function<QString()> uuid, std::function<void(qint32)> changed)
{
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDRenderersList::rendererStateChangedNotification(), nullptr,
        [uuid = std::move(uuid), changed = std::move(changed)](const foundation::Notification& n) {
            const auto renderer = std::dynamic_pointer_cast<KDDLNARenderer>(n.value.value<KDRendererPtr>());
            // The uuid is asked for at each notification, so a change of renderer needs no new
            // observer. The cast has already dropped targets that are not DLNA.
            if (renderer && renderer->uuid() == uuid())
                changed(renderer->state());
        },
        owner);
}

void stopObservingRendererState(const void* owner)
{
    foundation::NotificationCenter::defaultCenter().removeObserver(owner);
}

void showFailure(bool screenOpen, const char* tag, const QString& text)
{
    if (screenOpen) {
        KNAlertUtils::showError(text);
        return;
    }
    qWarning().noquote() << tag << text << "(answered after its screen closed; not shown)";
}

} // namespace rendersession
