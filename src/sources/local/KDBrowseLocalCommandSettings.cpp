/*
 * Keeps eight hide switches in the user defaults and hands out one shared object for each. A
 * getter goes through held(), which fills the switch's slot in a process-wide Values on first
 * access; the object then reads its key on the first boolValue() and answers from its cache
 * afterwards. Writing a switch posts nothing here, so the caller has to post changedNotification()
 * for open lists to follow.
 */
#include "sources/local/KDBrowseLocalCommandSettings.h"

#include "platform/foundation/UserDefaults.h"

KDBrowseLocalCommandSettingsValue::KDBrowseLocalCommandSettingsValue(const QString& key)
    : m_key(key)
{
}

std::shared_ptr<KDBrowseLocalCommandSettingsValue> KDBrowseLocalCommandSettingsValue::initWithKey(const QString& key)
{
    return std::make_shared<KDBrowseLocalCommandSettingsValue>(key);
}

bool KDBrowseLocalCommandSettingsValue::boolValue()
{
    // An empty optional means "not read yet", which a plain bool could not tell from a stored
    // false. Once filled, a change made to the defaults by other means is not seen by this object.
    if (!m_value)
        m_value = foundation::UserDefaults::standardUserDefaults().boolForKey(m_key);
    return *m_value;
}

void KDBrowseLocalCommandSettingsValue::setBoolValue(bool value)
{
    m_value = value;
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(value, m_key);
    defaults.synchronize();
}

void KDBrowseLocalCommandSettingsValue::toggle()
{
    setBoolValue(!boolValue());
}

namespace {

struct Values {
    KDBrowseLocalCommandSettingsValuePtr musicFiles;
    KDBrowseLocalCommandSettingsValuePtr musicITunes;
    KDBrowseLocalCommandSettingsValuePtr musicPlaylists;
    KDBrowseLocalCommandSettingsValuePtr videosFiles;
    KDBrowseLocalCommandSettingsValuePtr videosITunes;
    KDBrowseLocalCommandSettingsValuePtr videosVideos;
    KDBrowseLocalCommandSettingsValuePtr imagesFiles;
    KDBrowseLocalCommandSettingsValuePtr imagesAlbums;
};

// The slots are made on the first call, so they do not depend on the order in which static objects
// of other files are set up.
Values& values()
{
    static Values v;
    return v;
}

// Works on the slot itself, so callers that ask for the same switch get the same object and see
// each other's changes. A slot set to null through a setter is filled afresh on the next access.
KDBrowseLocalCommandSettingsValuePtr held(KDBrowseLocalCommandSettingsValuePtr& slot, const char* key)
{
    if (!slot)
        slot = KDBrowseLocalCommandSettingsValue::initWithKey(QString::fromLatin1(key));
    return slot;
}

} // namespace

QString KDBrowseLocalCommandSettings::changedNotification()
{
    return QStringLiteral("KDBrowseLocalCommandSettingsChangedNotification");
}

// One use defines the getter and setter of a single slot. The key counts only while the slot is
// empty: an object put in by the setter keeps the key it was made with.
#define KD_BROWSE_LOCAL_VALUE(getter, setter, member, key)                                                            \
    KDBrowseLocalCommandSettingsValuePtr KDBrowseLocalCommandSettings::getter()                                       \
    {                                                                                                                 \
        return held(values().member, key);                                                                            \
    }                                                                                                                 \
    void KDBrowseLocalCommandSettings::setter(KDBrowseLocalCommandSettingsValuePtr value)                             \
    {                                                                                                                 \
        values().member = std::move(value);                                                                           \
    }

// These strings are the stored keys. Changing one would leave the user's saved choice behind and
// make the switch read false.
KD_BROWSE_LOCAL_VALUE(musicFilesHidden, setMusicFilesHidden, musicFiles, "KDBrowseLocalCommandSettingsMusicFilesHidden")
KD_BROWSE_LOCAL_VALUE(musicITunesHidden, setMusicITunesHidden, musicITunes,
                      "KDBrowseLocalCommandSettingsMusicITunesHidden")
KD_BROWSE_LOCAL_VALUE(musicPlaylistsHidden, setMusicPlaylistsHidden, musicPlaylists,
                      "KDBrowseLocalCommandSettingsMusicPlaylistsHidden")
KD_BROWSE_LOCAL_VALUE(videosFilesHidden, setVideosFilesHidden, videosFiles,
                      "KDBrowseLocalCommandSettingsVideosFilesHidden")
KD_BROWSE_LOCAL_VALUE(videosITunesHidden, setVideosITunesHidden, videosITunes,
                      "KDBrowseLocalCommandSettingsVideosITunesHidden")
KD_BROWSE_LOCAL_VALUE(videosVideosHidden, setVideosVideosHidden, videosVideos,
                      "KDBrowseLocalCommandSettingsVideosVideosHidden")
KD_BROWSE_LOCAL_VALUE(imagesFilesHidden, setImagesFilesHidden, imagesFiles,
                      "KDBrowseLocalCommandSettingsImagesFilesHidden")
KD_BROWSE_LOCAL_VALUE(imagesAlbumsHidden, setImagesAlbumsHidden, imagesAlbums,
                      "KDBrowseLocalCommandSettingsImagesAlbumsHidden")

#undef KD_BROWSE_LOCAL_VALUE

void KDBrowseLocalCommandSettings::resetShared()
{
    // Code that still holds a value from before keeps that object and its cache; only later getter
    // calls see the new ones.
    values() = Values();
}
