/*
 * Keeps the two switches that decide how a video starts in one shared object, which reads them
 * from the user defaults when it is made and answers from memory from then on. A setter changes
 * the member and the stored value together. The mutex covers the making and dropping of the
 * object, not its switches.
 */
#include "player/video/KDVideoPlayerSettings.h"

#include "platform/foundation/UserDefaults.h"

#include <QMutex>

#include <memory>

const char* const KDVideoPlayerSettings::kNativePlayerKey = "KDVideoPlayerSettingsNativePlayerKey";
const char* const KDVideoPlayerSettings::kAutoplayNextKey = "KDVideoPlayerSettingsAutoplayNextKey";

namespace {

QMutex& instanceMutex()
{
    static QMutex m;
    return m;
}

std::unique_ptr<KDVideoPlayerSettings>& instanceStorage()
{
    static std::unique_ptr<KDVideoPlayerSettings> instance;
    return instance;
}

} // namespace

KDVideoPlayerSettings& KDVideoPlayerSettings::shared()
{
    QMutexLocker lock(&instanceMutex());
    auto& instance = instanceStorage();
    // The private constructor rules out std::make_unique, hence the plain new.
    if (!instance)
        instance.reset(new KDVideoPlayerSettings());
    return *instance;
}

void KDVideoPlayerSettings::resetShared()
{
    QMutexLocker lock(&instanceMutex());
    // References handed out by shared() earlier dangle after this.
    instanceStorage().reset();
}

KDVideoPlayerSettings::KDVideoPlayerSettings()
{
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Registration must precede the reads below, so that a switch never stored takes its default
    // from the resource.
    if (defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-VideoPlayer")))
        defaults.synchronize();
    m_nativePlayer = defaults.boolForKey(QLatin1String(kNativePlayerKey));
    m_autoplayNext = defaults.boolForKey(QLatin1String(kAutoplayNextKey));
}

void KDVideoPlayerSettings::setNativePlayer(bool value)
{
    m_nativePlayer = value;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(value, QLatin1String(kNativePlayerKey));
    defaults.synchronize();
}

void KDVideoPlayerSettings::setAutoplayNext(bool value)
{
    m_autoplayNext = value;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(value, QLatin1String(kAutoplayNextKey));
    defaults.synchronize();
}
