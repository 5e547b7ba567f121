/*
 * Holds the general options in memory, loaded once by the constructor, and writes each change
 * through to the user defaults. The boolean setters write on every call, even for an unchanged
 * value, and announce nothing. The view mode is the exception: an unchanged value is ignored, and
 * a new one is announced after it has been stored.
 */
#include "settings/KDGeneralSettings.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QMutex>

namespace {

// The keys are built during static initialisation, so shared() must not be called from the static
// initialisers of another source file, which may run earlier.
const QString kSaveHistoryKey = QStringLiteral("KDGeneralSettingsSaveHistoryKey");
const QString kHideAutoServersKey = QStringLiteral("KDGeneralSettingsHideAutoServersKey");
const QString kHideManualServersKey = QStringLiteral("KDGeneralSettingsHideManualServersKey");
const QString kHideOtherServersKey = QStringLiteral("KDGeneralSettingsHideOtherServersKey");
const QString kViewModeKey = QStringLiteral("KDGeneralSettingsViewModeKey");
const QString kUseSecondScreenKey = QStringLiteral("KDGeneralSettingsUseSecondScreenKey");

QMutex& sharedMutex()
{
    static QMutex m;
    return m;
}

KDGeneralSettings*& sharedInstance()
{
    static KDGeneralSettings* instance = nullptr;
    return instance;
}

} // namespace

// The lock covers both the test and the creation, so two threads arriving together get the same
// object.
KDGeneralSettings& KDGeneralSettings::shared()
{
    QMutexLocker lock(&sharedMutex());
    KDGeneralSettings*& instance = sharedInstance();
    if (!instance)
        instance = new KDGeneralSettings;
    return *instance;
}

// Deletes the object, so earlier references must not be used again; the next shared() builds a new
// one from the user defaults.
void KDGeneralSettings::resetShared()
{
    QMutexLocker lock(&sharedMutex());
    KDGeneralSettings*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString KDGeneralSettings::viewModeChangedNotification()
{
    return QStringLiteral("KDGeneralSettingsViewModeChangedNotification");
}

KDGeneralSettings::KDGeneralSettings()
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Must come before the reads below, which otherwise would not see the registered values for
    // keys that were never set.
    defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-General"));
    defaults.synchronize();

    m_saveHistory = defaults.boolForKey(kSaveHistoryKey);
    m_hideAutoServers = defaults.boolForKey(kHideAutoServersKey);
    m_hideManualServers = defaults.boolForKey(kHideManualServersKey);
    m_hideOtherServers = defaults.boolForKey(kHideOtherServersKey);
    // Taken without a range check, so code that uses the mode must cope with a number it does not
    // know.
    m_viewMode = int(defaults.integerForKey(kViewModeKey));
    m_useSecondScreen = defaults.boolForKey(kUseSecondScreenKey);
}

// Writes the store only; each caller sets its own member first.
void KDGeneralSettings::writeBool(bool value, const QString& key)
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(value, key);
    defaults.synchronize();
}

void KDGeneralSettings::setSaveHistory(bool value)
{
    m_saveHistory = value;
    writeBool(value, kSaveHistoryKey);
}

void KDGeneralSettings::setHideAutoServers(bool value)
{
    m_hideAutoServers = value;
    writeBool(value, kHideAutoServersKey);
}

void KDGeneralSettings::setHideManualServers(bool value)
{
    m_hideManualServers = value;
    writeBool(value, kHideManualServersKey);
}

void KDGeneralSettings::setHideOtherServers(bool value)
{
    m_hideOtherServers = value;
    writeBool(value, kHideOtherServersKey);
}

void KDGeneralSettings::setUseSecondScreen(bool value)
{
    m_useSecondScreen = value;
    writeBool(value, kUseSecondScreenKey);
}

void KDGeneralSettings::setViewMode(int value)
{
    // Stops here for the current mode, which also keeps an observer that sets the same mode again
    // from causing endless notifications.
    if (value == m_viewMode)
        return;
    m_viewMode = value;
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(value, kViewModeKey);
    defaults.synchronize();
    foundation::NotificationCenter::defaultCenter().postNotification(viewModeChangedNotification());
}
