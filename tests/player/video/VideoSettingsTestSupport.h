#pragma once

// A fresh home with every video settings store starting from it; the stores'
// once-read values are dropped on both sides.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "player/video/KDVideoPlayerSettings.h"
#include "player/video/KNVideoPlayerSettings.h"

#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace videosettingstest {

inline void resetStores()
{
    KDVideoPlayerSettings::resetShared();
    KDVLCVideoPlayerSettings::resetCachedValues();
    KNVideoPlayerSettings::resetCachedValues();
}

class VideoSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<testsupport::TestHome>();
        resetStores();
    }
    void TearDown() override
    {
        resetStores();
        m_home.reset();
    }

    static foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

    // Stores a value as another part of the program (or an older release) would.
    static void store(const char* key, const QVariant& value) { defaults().setObject(value, QLatin1String(key)); }

    // What the settings file on disk holds for a key: proves that a setter
    // synchronised, not only changed memory.
    static QVariant onDisk(const char* key)
    {
        foundation::UserDefaults fromDisk(defaults().filePath());
        return fromDisk.dictionaryRepresentation().value(QLatin1String(key));
    }

private:
    std::unique_ptr<testsupport::TestHome> m_home;
};

// Counts the notifications posted under one name while it lives.
class NotificationCounter {
public:
    explicit NotificationCounter(const QString& name)
    {
        foundation::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const foundation::Notification& n) {
                ++count;
                lastObject = n.object;
            },
            this);
    }
    ~NotificationCounter() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
    const void* lastObject = reinterpret_cast<const void*>(1);
};

} // namespace videosettingstest
