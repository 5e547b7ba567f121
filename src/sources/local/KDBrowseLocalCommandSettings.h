#pragma once

#include <QString>

#include <memory>
#include <optional>

// One boolean switch kept in the user defaults under a fixed key. The value is
// read on first use and cached; a missing key reads false. Main thread only.
class KDBrowseLocalCommandSettingsValue {
public:
    explicit KDBrowseLocalCommandSettingsValue(const QString& key);
    static std::shared_ptr<KDBrowseLocalCommandSettingsValue> initWithKey(const QString& key);

    QString key() const { return m_key; }

    bool boolValue();
    // Caches the value, writes it under the key and synchronises.
    void setBoolValue(bool value);
    // Stores the negation of the current value the same way.
    void toggle();

private:
    QString m_key;
    std::optional<bool> m_value;
};

using KDBrowseLocalCommandSettingsValuePtr = std::shared_ptr<KDBrowseLocalCommandSettingsValue>;

// The switches that hide the entry points of the other local sources at the
// top of the Music, Videos and Images lists. Each value is made on first
// access; a setter replaces the held object. All default to shown (false).
class KDBrowseLocalCommandSettings {
public:
    KDBrowseLocalCommandSettings() = delete;

    // "KDBrowseLocalCommandSettingsChangedNotification", posted (no object)
    // after a switch changed.
    static QString changedNotification();

    static KDBrowseLocalCommandSettingsValuePtr musicFilesHidden();
    static void setMusicFilesHidden(KDBrowseLocalCommandSettingsValuePtr value);
    static KDBrowseLocalCommandSettingsValuePtr musicITunesHidden();
    static void setMusicITunesHidden(KDBrowseLocalCommandSettingsValuePtr value);
    static KDBrowseLocalCommandSettingsValuePtr musicPlaylistsHidden();
    static void setMusicPlaylistsHidden(KDBrowseLocalCommandSettingsValuePtr value);
    static KDBrowseLocalCommandSettingsValuePtr videosFilesHidden();
    static void setVideosFilesHidden(KDBrowseLocalCommandSettingsValuePtr value);
    static KDBrowseLocalCommandSettingsValuePtr videosITunesHidden();
    static void setVideosITunesHidden(KDBrowseLocalCommandSettingsValuePtr value);
    static KDBrowseLocalCommandSettingsValuePtr videosVideosHidden();
    static void setVideosVideosHidden(KDBrowseLocalCommandSettingsValuePtr value);
    static KDBrowseLocalCommandSettingsValuePtr imagesFilesHidden();
    static void setImagesFilesHidden(KDBrowseLocalCommandSettingsValuePtr value);
    static KDBrowseLocalCommandSettingsValuePtr imagesAlbumsHidden();
    static void setImagesAlbumsHidden(KDBrowseLocalCommandSettingsValuePtr value);

    // Tests: drops every held value, so the next access reads the user
    // defaults again.
    static void resetShared();
};
