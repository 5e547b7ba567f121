/*
 * Holds three music settings in memory and writes each change through to the user defaults. The
 * first shared() call reads the store; after that the getters answer from the members, so a change
 * made to the store elsewhere is not seen until the instance is rebuilt.
 */
#include "player/music/KDMusicPlayerSettings.h"

#include "platform/foundation/UserDefaults.h"

#include <memory>

const char* const KDMusicPlayerSettings::kNativePlayerKey = "KDMusicPlayerSettingsNativePlayerKey";
const char* const KDMusicPlayerSettings::kRepeatKey = "KDMusicPlayerSettingsRepeatKey";
const char* const KDMusicPlayerSettings::kShuffleKey = "KDMusicPlayerSettingsShuffleKey";

namespace {

std::unique_ptr<KDMusicPlayerSettings>& instanceStorage()
{
    static std::unique_ptr<KDMusicPlayerSettings> instance;
    return instance;
}

foundation::UserDefaults& defaults()
{
    return foundation::UserDefaults::standardUserDefaults();
}

} // namespace

KDMusicPlayerSettings& KDMusicPlayerSettings::shared()
{
    auto& instance = instanceStorage();
    if (!instance)
        instance.reset(new KDMusicPlayerSettings());
    return *instance;
}

void KDMusicPlayerSettings::resetShared()
{
    // References obtained from shared() before this call must not be used after it.
    instanceStorage().reset();
}

KDMusicPlayerSettings::KDMusicPlayerSettings()
{
    auto& d = defaults();
    // Registering comes before the reads below, so that a key with no stored value takes the one
    // from the resource.
    if (d.registerDefaultsFromResource(QStringLiteral("DefaultSettings-MusicPlayer")))
        d.synchronize();
    m_nativePlayer = d.boolForKey(QLatin1String(kNativePlayerKey));
    // C++ `%` truncates toward zero, as the stored value is meant to be read.
    m_repeat = int(d.integerForKey(QLatin1String(kRepeatKey)) % 3);
    m_shuffle = d.boolForKey(QLatin1String(kShuffleKey));
}

void KDMusicPlayerSettings::setNativePlayer(bool value)
{
    m_nativePlayer = value;
    defaults().setBool(value, QLatin1String(kNativePlayerKey));
    defaults().synchronize();
}

void KDMusicPlayerSettings::setRepeat(int value)
{
    // Nothing is reduced here: after setRepeat(4), repeat() gives 4, and only a newly built
    // instance reads it back as 1.
    m_repeat = value;
    defaults().setInteger(value, QLatin1String(kRepeatKey));
    defaults().synchronize();
}

void KDMusicPlayerSettings::setShuffle(bool value)
{
    m_shuffle = value;
    defaults().setBool(value, QLatin1String(kShuffleKey));
    defaults().synchronize();
}
