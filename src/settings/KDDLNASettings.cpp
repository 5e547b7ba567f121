/*
 * Holds the DLNA choices in memory, loaded by the constructor, and copies changes to the user
 * defaults. Where a change is announced, the member is set first, then the defaults are written
 * and synchronised, and the notification goes out last, so an observer finds the new value in both
 * places. The server list is stored as one archive, which saveFakeServers() rewrites whole.
 */
#include "settings/KDDLNASettings.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/KDCurrentRendererSource.h"

#include <QMutex>

namespace {

// These keys name values already stored on users' devices; after a rename the old values would no
// longer be found.
const QString kSortingFlagKey = QStringLiteral("KDDLNASettingsSortingFlagKey");
const QString kFakeServersKey = QStringLiteral("KDDLNASettingsFakeServersKey");
const QString kDMRCheckKey = QStringLiteral("KDDLNASettingsDMRCheckKey");

QMutex& sharedMutex()
{
    static QMutex m;
    return m;
}

// Returns a reference to the pointer itself, so that shared() and resetShared() can replace it.
// Both hold sharedMutex() while they use it.
KDDLNASettings*& sharedInstance()
{
    static KDDLNASettings* instance = nullptr;
    return instance;
}

// Takes the full 64-bit value so that the test comes before the narrowing to int: 4294967298 is
// refused here, though cut to 32 bits it would be 2, the Name flag. Combined bits, such as 6 for
// Name and Album, are refused too.
bool isSortingFlag(qint64 value)
{
    switch (value) {
    case KDDLNASortingFlagAuto:
    case KDDLNASortingFlagNoSorting:
    case KDDLNASortingFlagName:
    case KDDLNASortingFlagAlbum:
    case KDDLNASortingFlagArtist:
    case KDDLNASortingFlagTrackN:
    case KDDLNASortingFlagDate:
        return true;
    default:
        return false;
    }
}

// The servers of a stored archive; damaged data or a root that is no list
// gives none. A value that cannot be read, or only in part, is kept aside in
// the defaults before a save writes over it.
QList<KDFakeDLNAServerPtr> decodeFakeServers(foundation::UserDefaults& defaults)
{
    QList<KDFakeDLNAServerPtr> servers;
    const QByteArray data = defaults.dataForKey(kFakeServersKey);
    // Empty data counts as an empty list, with no warning and nothing kept aside.
    if (data.isEmpty())
        return servers;
    KDFakeDLNAServer::registerArchiveClass();
    bool complete = false;
    const QVariant root = foundation::KeyedUnarchiver::unarchivedObjectOfClasses(
        KDFakeDLNAServer::archiveAllowedClasses(), data, &complete);
    // The root must be a list, the form saveFakeServers() writes. Anything else is kept aside
    // whole, and no server is loaded.
    if (root.typeId() != QMetaType::QVariantList) {
        qWarning().noquote() << "[KDDLNASettings] Stored manual servers cannot be read; starting with none";
        defaults.keepUnreadValue(kFakeServersKey, foundation::localized("media servers added by hand"),
                                 QStringLiteral("not a server list archive"));
        return servers;
    }
    for (const QVariant& item : root.toList()) {
        if (auto server = foundation::archivedObjectCast<KDFakeDLNAServer>(item))
            servers.append(server);
        else
            complete = false;
    }
    // The flag is false if the unarchiver did not report a full read or if a cast failed above.
    // With three stored records, one of them of another class, two servers are returned and the
    // original value is kept aside.
    if (!complete)
        defaults.keepUnreadValue(kFakeServersKey, foundation::localized("media servers added by hand"),
                                 QStringLiteral("server records that cannot be read"));
    return servers;
}

} // namespace

// The constructor runs while the lock is held, and QMutex is not recursive by default, so nothing
// called from the constructor may call shared() or resetShared(): it would deadlock.
KDDLNASettings& KDDLNASettings::shared()
{
    QMutexLocker lock(&sharedMutex());
    KDDLNASettings*& instance = sharedInstance();
    if (!instance)
        instance = new KDDLNASettings;
    return *instance;
}

// References obtained from shared() before this call are dangling afterwards and must be fetched
// again.
void KDDLNASettings::resetShared()
{
    QMutexLocker lock(&sharedMutex());
    KDDLNASettings*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString KDDLNASettings::currentSortingFlagChangedNotification()
{
    return QStringLiteral("KDDLNASettingsCurrentSortingFlagChangedNotification");
}

QString KDDLNASettings::rendererSettingsInfoUpdatedNotification()
{
    return QStringLiteral("KDRendererSettingsInfoUpdatedNotification");
}

// Matches single flags only; a combination such as 6 falls to the default branch.
QString KDDLNASettings::nameForSortingFlag(int flag)
{
    switch (flag) {
    case KDDLNASortingFlagAuto:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Auto"));
    case KDDLNASortingFlagNoSorting:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "No Sorting"));
    case KDDLNASortingFlagName:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Name"));
    case KDDLNASortingFlagAlbum:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Album"));
    case KDDLNASortingFlagArtist:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Artist"));
    case KDDLNASortingFlagTrackN:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Track N"));
    case KDDLNASortingFlagDate:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Date"));
    default:
        return QString();
    }
}

KDDLNASettings::KDDLNASettings()
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // The defaults are registered before the reads below, so that a key the user has never set
    // yields the value from the property list.
    defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-DLNA"));
    defaults.synchronize();

    const qint64 flag = defaults.integerForKey(kSortingFlagKey);
    // An unknown stored number, such as 3, becomes Auto in memory only; the stored number is not
    // rewritten here.
    m_currentSortingFlag = isSortingFlag(flag) ? int(flag) : int(KDDLNASortingFlagAuto);
    m_fakeServers = decodeFakeServers(defaults);
    m_dmrCheck = defaults.boolForKey(kDMRCheckKey);
}

void KDDLNASettings::setCurrentSortingFlag(int flag)
{
    // An unchanged value is neither written nor announced, so an observer that sets the same flag
    // again does not start a loop.
    if (flag == m_currentSortingFlag)
        return;
    m_currentSortingFlag = flag;
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(flag, kSortingFlagKey);
    defaults.synchronize();
    foundation::NotificationCenter::defaultCenter().postNotification(currentSortingFlagChangedNotification());
}

void KDDLNASettings::addFakeServerWithURL(const QString& url, const QString& name)
{
    m_fakeServers.append(KDFakeDLNAServer::serverWithURL(url, name));
    saveFakeServers();
}

void KDDLNASettings::removeFakeServer(const KDFakeDLNAServerPtr& server)
{
    // The list is saved even when no entry matched.
    m_fakeServers.removeAll(server);
    saveFakeServers();
}

void KDDLNASettings::saveFakeServers()
{
    QVariantList list;
    list.reserve(m_fakeServers.size());
    // Each server is wrapped as the base CodingPtr inside a QVariantList, so that the archive has
    // the list root decodeFakeServers() checks for.
    for (const KDFakeDLNAServerPtr& server : m_fakeServers)
        list.append(QVariant::fromValue(foundation::CodingPtr(server)));
    const QByteArray data = foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(data, kFakeServersKey);
    defaults.synchronize();
}

void KDDLNASettings::setDmrCheck(bool value)
{
    if (value == m_dmrCheck)
        return;
    m_dmrCheck = value;
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(value, kDMRCheckKey);
    defaults.synchronize();
    // Without a reader the new value is still stored, and only the notification is left out. Value
    // and object come from one reader call, so they form a single snapshot.
    if (const auto renderer = KDCurrentRendererSource::current())
        foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
            rendererSettingsInfoUpdatedNotification(), renderer->value, renderer->object);
}
