#pragma once

#include "access/dlna/KDFakeDLNAServer.h"

#include <QList>
#include <QString>

// Sorting choices for lists; single bits so that a browser can test them
// against a media server's sort capabilities.
enum KDDLNASortingFlag : int {
    KDDLNASortingFlagAuto = 0,
    KDDLNASortingFlagNoSorting = 1,
    KDDLNASortingFlagName = 2,
    KDDLNASortingFlagAlbum = 4,
    KDDLNASortingFlagArtist = 8,
    KDDLNASortingFlagTrackN = 16,
    KDDLNASortingFlagDate = 32,
};

// The sorting choice for lists, the media servers entered by hand and whether
// remote playback targets must declare support for an item's MIME type
// ("DMR check"). Values are read from the user defaults once, at creation,
// after registering the "DefaultSettings-DLNA" property list; every setter
// writes through and synchronises. Main thread only; only the creation of the
// shared instance is guarded.
class KDDLNASettings {
public:
    static KDDLNASettings& shared();
    // Tests: the next shared() reads the user defaults again.
    static void resetShared();

    static QString currentSortingFlagChangedNotification(); // "KDDLNASettingsCurrentSortingFlagChangedNotification"
    static QString rendererSettingsInfoUpdatedNotification(); // "KDRendererSettingsInfoUpdatedNotification"

    // The localised name of a sorting flag; a null string for any other value.
    static QString nameForSortingFlag(int flag);

    int currentSortingFlag() const { return m_currentSortingFlag; }
    // Stores any integer; posts the sorting notification when it changes.
    void setCurrentSortingFlag(int flag);

    // The manual servers in the order added. The setter does not save.
    QList<KDFakeDLNAServerPtr> fakeServers() const { return m_fakeServers; }
    void setFakeServers(const QList<KDFakeDLNAServerPtr>& servers) { m_fakeServers = servers; }
    // A copy of the list (the stored records themselves).
    QList<KDFakeDLNAServerPtr> fakeServersList() const { return m_fakeServers; }
    // Appends a new record and saves; no duplicate check.
    void addFakeServerWithURL(const QString& url, const QString& name);
    // Removes every entry that is this very object and saves.
    void removeFakeServer(const KDFakeDLNAServerPtr& server);
    // Writes the whole list as a keyed archive and synchronises.
    void saveFakeServers();

    bool dmrCheck() const { return m_dmrCheck; }
    // Posts the renderer-settings notification, with the current playback
    // target, when the value changes.
    void setDmrCheck(bool value);

    KDDLNASettings(const KDDLNASettings&) = delete;
    KDDLNASettings& operator=(const KDDLNASettings&) = delete;

private:
    KDDLNASettings();

    int m_currentSortingFlag = KDDLNASortingFlagAuto;
    QList<KDFakeDLNAServerPtr> m_fakeServers;
    bool m_dmrCheck = false;
};
