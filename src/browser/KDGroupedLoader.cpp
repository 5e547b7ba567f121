/*
 * Carries change messages from a loader to its delegate on the main thread. Neither end is kept
 * alive: the delegate is checked through a token that dies with it, and a queued message holds its
 * loader weakly.
 */
#include "browser/KDGroupedLoader.h"

#include "platform/foundation/Dispatch.h"

#include <QDebug>

KDGroupedLoaderDelegate::KDGroupedLoaderDelegate()
    : m_token(std::make_shared<int>(0))
{
}

KDGroupedLoaderDelegate::~KDGroupedLoaderDelegate() = default;

KDGroupedLoader::KDGroupedLoader() = default;

KDGroupedLoader::~KDGroupedLoader() = default;

KDGroupedLoaderDelegate* KDGroupedLoader::delegate() const
{
    return m_delegateToken.expired() ? nullptr : m_delegate;
}

void KDGroupedLoader::setDelegate(KDGroupedLoaderDelegate* delegate)
{
    m_delegate = delegate;
    m_delegateToken = delegate ? std::weak_ptr<int>(delegate->m_token) : std::weak_ptr<int>();
}

KDGroupedResultPtr KDGroupedLoader::getItems()
{
    return nullptr;
}

void KDGroupedLoader::sectionsUpdated()
{
    if (foundation::Dispatch::isMainThread()) {
        if (KDGroupedLoaderDelegate* d = delegate())
            d->loaderSectionsUpdated();
        return;
    }
    std::weak_ptr<KDGroupedLoader> weak = weak_from_this();
    // Also true while the object is still being constructed, before a shared pointer owns it.
    if (weak.expired()) {
        qWarning("[KDGroupedLoader] update from another thread by a loader that is not shared: dropped");
        return;
    }
    // The delegate is looked up when the message runs, so one replaced meanwhile isn't called.
    foundation::Dispatch::mainAsync([weak]() {
        if (std::shared_ptr<KDGroupedLoader> self = weak.lock()) {
            if (KDGroupedLoaderDelegate* d = self->delegate())
                d->loaderSectionsUpdated();
        }
    });
}
