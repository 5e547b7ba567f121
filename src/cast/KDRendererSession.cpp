#include "cast/KDRendererSession.h"

#include "cast/KDDLNARenderer.h"
#include "cast/KDRenderersList.h"
#include "platform/foundation/NotificationCenter.h"

namespace rendersession {

void observeRendererState(const void* owner, std::function<QString()> uuid, std::function<void(qint32)> changed)
{
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDRenderersList::rendererStateChangedNotification(), nullptr,
        [uuid = std::move(uuid), changed = std::move(changed)](const foundation::Notification& n) {
            const auto renderer = std::dynamic_pointer_cast<KDDLNARenderer>(n.value.value<KDRendererPtr>());
            if (renderer && renderer->uuid() == uuid())
                changed(renderer->state());
        },
        owner);
}

void stopObservingRendererState(const void* owner)
{
    foundation::NotificationCenter::defaultCenter().removeObserver(owner);
}

} // namespace rendersession
