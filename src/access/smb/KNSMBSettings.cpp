#include "access/smb/KNSMBSettings.h"

#include "platform/foundation/UserDefaults.h"

#include <QMutex>

namespace {

QMutex& sharedMutex()
{
    static QMutex m;
    return m;
}

KNSMBSettings*& sharedInstance()
{
    static KNSMBSettings* instance = nullptr;
    return instance;
}

} // namespace

KNSMBSettings& KNSMBSettings::shared()
{
    QMutexLocker lock(&sharedMutex());
    KNSMBSettings*& instance = sharedInstance();
    if (!instance)
        instance = new KNSMBSettings;
    return *instance;
}

void KNSMBSettings::resetShared()
{
    QMutexLocker lock(&sharedMutex());
    KNSMBSettings*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString KNSMBSettings::smb2Key()
{
    return QStringLiteral("KDGeneralSettingsSMB2Key[v2]");
}

KNSMBSettings::KNSMBSettings()
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // The switch's preset lives in the general default settings; register them
    // here too so the value does not depend on which store was created first.
    defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-General"));
    m_smb2 = defaults.boolForKey(smb2Key());
}

void KNSMBSettings::setSmb2(bool value)
{
    m_smb2 = value;
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(value, smb2Key());
    defaults.synchronize();
}
