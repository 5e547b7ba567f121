#pragma once

#include <QString>

#include <atomic>

// The SMB switch: whether SMB2/3 is the generation tried first (and allowed
// to the media engine). Stored under "KDGeneralSettingsSMB2Key[v2]"; read once,
// when the shared instance is created, after the general default settings are
// registered. The value may be read from any thread; changes come from the main thread.
class KNSMBSettings {
public:
    static KNSMBSettings& shared();
    // Tests: the next shared() reads the user defaults again.
    static void resetShared();

    static QString smb2Key(); // "KDGeneralSettingsSMB2Key[v2]"

    bool smb2() const { return m_smb2; }
    // Stores, writes and synchronises, even when unchanged; posts nothing.
    void setSmb2(bool value);

    KNSMBSettings(const KNSMBSettings&) = delete;
    KNSMBSettings& operator=(const KNSMBSettings&) = delete;

private:
    KNSMBSettings();

    std::atomic<bool> m_smb2 {false};
};
