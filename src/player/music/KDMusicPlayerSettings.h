#pragma once

// The music settings every music queue and screen reads when it needs a
// value: whether natively decodable records play on the platform's queue
// player, the repeat mode and the shuffle flag. Defaults come from the
// resource property list "DefaultSettings-MusicPlayer"; a key it does not hold
// reads as off or 0. No notification is posted: readers always ask the store.
// Main thread.
class KDMusicPlayerSettings {
public:
    static const char* const kNativePlayerKey; // "KDMusicPlayerSettingsNativePlayerKey"
    static const char* const kRepeatKey;       // "KDMusicPlayerSettingsRepeatKey"
    static const char* const kShuffleKey;      // "KDMusicPlayerSettingsShuffleKey"

    enum Repeat : int { RepeatOff = 0, RepeatAll = 1, RepeatOne = 2 };

    // The one instance, made on first use: registers the resource defaults and
    // reads the three values (the stored repeat modulo 3, truncating toward
    // zero, so 4 reads 1 and 3 reads 0).
    static KDMusicPlayerSettings& shared();
    // Tests: the next shared() reads the user defaults again.
    static void resetShared();

    bool nativePlayer() const { return m_nativePlayer; }
    int repeat() const { return m_repeat; }
    bool shuffle() const { return m_shuffle; }

    // Each setter keeps the value, writes it under its key and synchronises.
    // setRepeat stores the value as given.
    void setNativePlayer(bool value);
    void setRepeat(int value);
    void setShuffle(bool value);

    KDMusicPlayerSettings(const KDMusicPlayerSettings&) = delete;
    KDMusicPlayerSettings& operator=(const KDMusicPlayerSettings&) = delete;

private:
    KDMusicPlayerSettings();

    bool m_nativePlayer = false;
    int m_repeat = 0;
    bool m_shuffle = false;
};
