#pragma once

// How a video is started: the platform player for natively playable videos,
// and autoplay of the next video of a list. Defaults come from the resource
// property list "DefaultSettings-VideoPlayer".
class KDVideoPlayerSettings {
public:
    static const char* const kNativePlayerKey;  // "KDVideoPlayerSettingsNativePlayerKey"
    static const char* const kAutoplayNextKey;  // "KDVideoPlayerSettingsAutoplayNextKey"

    // The one instance, created on first use; creating it registers the
    // resource defaults and reads both switches.
    static KDVideoPlayerSettings& shared();
    // Tests: the next shared() registers the defaults and reads the switches again.
    static void resetShared();

    bool nativePlayer() const { return m_nativePlayer; }
    bool autoplayNext() const { return m_autoplayNext; }

    // Each setter writes its Boolean and synchronises the user defaults.
    void setNativePlayer(bool value);
    void setAutoplayNext(bool value);

    KDVideoPlayerSettings(const KDVideoPlayerSettings&) = delete;
    KDVideoPlayerSettings& operator=(const KDVideoPlayerSettings&) = delete;

private:
    KDVideoPlayerSettings();

    bool m_nativePlayer = false;
    bool m_autoplayNext = false;
};
