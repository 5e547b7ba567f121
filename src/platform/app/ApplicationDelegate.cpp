/*
 * Holds the process-wide pointer to the registered delegate, which it does not own, and supplies
 * default handlers: a launch succeeds, and a background session's completion handler is dropped
 * uncalled.
 */
#include "platform/app/ApplicationDelegate.h"

namespace app {

namespace {
ApplicationDelegate* g_shared = nullptr;
}

ApplicationDelegate* ApplicationDelegate::shared()
{
    return g_shared;
}

void ApplicationDelegate::setShared(ApplicationDelegate* delegate)
{
    g_shared = delegate;
}

bool ApplicationDelegate::didFinishLaunchingWithOptions(const QVariantMap&)
{
    return true;
}

void ApplicationDelegate::handleEventsForBackgroundURLSession(const QString&, std::function<void()>) {}

} // namespace app
