/*
 * Forwards questions about playback targets to a single registered provider held in a process-wide
 * slot. Each forwarding method checks the slot first and, when it is empty, answers a neutral
 * value: a null target, an empty string, false or the device kind. Methods that take targets check
 * those for null as well, so the provider is handed only non-null ones. The analytics label is
 * derived here from the kind, not asked of the provider.
 */
#include "browser/KDPlaybackTargets.h"

#include "platform/foundation/NotificationCenter.h"

namespace {

// The slot is a local static, built on the first call, so a provider can register during static
// initialisation whatever order the files initialise in.
std::unique_ptr<KDPlaybackTargetProvider>& registered()
{
    static std::unique_ptr<KDPlaybackTargetProvider> instance;
    return instance;
}

} // namespace

std::unique_ptr<KDPlaybackTargetProvider>
KDPlaybackTargets::registerProvider(std::unique_ptr<KDPlaybackTargetProvider> provider)
{
    // After the swap the parameter holds the former provider, so its ownership goes to the caller
    // and it is not destroyed here.
    std::swap(registered(), provider);
    return provider;
}

KDPlaybackTargetProvider* KDPlaybackTargets::provider()
{
    return registered().get();
}

KDPlaybackTargets::TargetPtr KDPlaybackTargets::currentTarget()
{
    return provider() ? provider()->currentTarget() : nullptr;
}

KDPlaybackTargets::TargetPtr KDPlaybackTargets::checkedCurrentTarget()
{
    return provider() ? provider()->checkedCurrentTarget() : nullptr;
}

KDPlaybackTargets::TargetPtr KDPlaybackTargets::deviceTarget()
{
    return provider() ? provider()->deviceTarget() : nullptr;
}

QString KDPlaybackTargets::currentTargetChangedNotification()
{
    return provider() ? provider()->currentTargetChangedNotification() : QString();
}

void KDPlaybackTargets::observeCurrentTarget(const void* owner, std::function<void()> changed)
{
    const QString name = currentTargetChangedNotification();
    // Without a provider the name is empty and nothing is added; a provider registered later does
    // not pick up this request.
    if (name.isEmpty())
        return;
    foundation::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [changed = std::move(changed)](const foundation::Notification&) { changed(); }, owner);
}

qint32 KDPlaybackTargets::kind(const TargetPtr& target)
{
    return target && provider() ? provider()->kind(target) : KDPlaybackTargetDevice;
}

QString KDPlaybackTargets::name(const TargetPtr& target)
{
    return target && provider() ? provider()->name(target) : QString();
}

bool KDPlaybackTargets::isSameTarget(const TargetPtr& a, const TargetPtr& b)
{
    return a && b && provider() && provider()->isSameTarget(a, b);
}

bool KDPlaybackTargets::canPlayElement(const TargetPtr& target, const std::shared_ptr<KDListViewElement>& element)
{
    return target && provider() && provider()->canPlayElement(target, element);
}

void KDPlaybackTargets::showUnsupportedWarningForElement(const TargetPtr& target,
                                                         const std::shared_ptr<KDListViewElement>& element)
{
    if (target && provider())
        provider()->showUnsupportedWarningForElement(target, element);
}

QString KDPlaybackTargets::eventLabel(const TargetPtr& target)
{
    switch (kind(target)) {
    case KDPlaybackTargetDLNA:
        return QStringLiteral("on_dlna_renderer");
    case KDPlaybackTargetCast:
        return QStringLiteral("on_chromecast");
    default:
        return QStringLiteral("on_device");
    }
}
