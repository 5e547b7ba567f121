#pragma once

#include <QString>

// The general preferences of the browser: history recording, which groups of
// the servers screen are hidden, the list view mode (0 automatic, 1 large
// icons, 2 tiles, 3 list) and whether playback may use a second screen. Values are read from the user defaults once, at
// creation, after registering the "DefaultSettings-General" property list;
// every setter writes through and synchronises. Main thread only; only the
// creation of the shared instance is guarded.
class KDGeneralSettings {
public:
    static KDGeneralSettings& shared();
    // Tests: the next shared() reads the user defaults again.
    static void resetShared();

    static QString viewModeChangedNotification(); // "KDGeneralSettingsViewModeChangedNotification"

    bool saveHistory() const { return m_saveHistory; }
    void setSaveHistory(bool value);
    bool hideAutoServers() const { return m_hideAutoServers; }
    void setHideAutoServers(bool value);
    bool hideManualServers() const { return m_hideManualServers; }
    void setHideManualServers(bool value);
    bool hideOtherServers() const { return m_hideOtherServers; }
    void setHideOtherServers(bool value);
    int viewMode() const { return m_viewMode; }
    // Posts the view-mode notification when the value changes.
    void setViewMode(int value);
    // Whether video, the music screen and pictures show on a second screen
    // (see KDExternalScreen); off unless the user turns it on.
    bool useSecondScreen() const { return m_useSecondScreen; }
    void setUseSecondScreen(bool value);

    KDGeneralSettings(const KDGeneralSettings&) = delete;
    KDGeneralSettings& operator=(const KDGeneralSettings&) = delete;

private:
    KDGeneralSettings();
    void writeBool(bool value, const QString& key);

    bool m_saveHistory = false;
    bool m_hideAutoServers = false;
    bool m_hideManualServers = false;
    bool m_hideOtherServers = false;
    int m_viewMode = 0;
    bool m_useSecondScreen = false;
};
