/*
 * Checks the settings stores for general options, media servers and the SMB switch through their
 * effect on a real defaults file. A store takes its values when it is first asked for, from stored
 * values or else from property lists in the resource folder, and its setters write back at once,
 * some of them posting a notification. The stores and the standard defaults object are
 * process-wide, so a test must choose the resource folder and store its values before the first
 * shared() call. Dropping the stores, and where needed the defaults object too, plays the part of
 * a restart.
 */
#include "access/dlna/KDFakeDLNAServer.h"
#include "access/smb/KNSMBSettings.h"
#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDGeneralSettings.h"
#include "support/TestHome.h"
#include "support/TestPaths.h"

#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

using foundation::UserDefaults;

// The names are written out instead of being taken from the stores, so a store that posts under a
// changed name fails the tests.
const QString kViewModeChanged = QStringLiteral("KDGeneralSettingsViewModeChangedNotification");
const QString kSortingChanged = QStringLiteral("KDDLNASettingsCurrentSortingFlagChangedNotification");
const QString kRendererInfoUpdated = QStringLiteral("KDRendererSettingsInfoUpdatedNotification");
// No case expects this one. It is observed so that a post from one of the setters that hide
// servers would show up as unexpected.
const QString kServersVisibilityChanged = QStringLiteral("KDGeneralSettingsServersVisibilityChangedNotification");

// Drops only the objects, not what they have stored: the next shared() call builds a store that
// reads its values again. The renderer list is included because the notification for the DMR check
// carries its current renderer.
void resetStores()
{
    KDGeneralSettings::resetShared();
    KDDLNASettings::resetShared();
    KNSMBSettings::resetShared();
    KDRenderersList::resetShared();
}

// A fresh home per test and the resource folder chosen by the test: the
// shipped resources of the source tree, or an empty folder.
class SettingsStoresTest : public ::testing::Test {
protected:
    // The resource path is process-wide, so the old one is remembered before it is replaced. The
    // stores are dropped last, which leaves a test free to switch to the empty folder as long as
    // it does so before touching a store.
    void SetUp() override
    {
        m_previousResources = foundation::Resources::resourcePath();
        useShippedResources();
        resetStores();
    }
    void TearDown() override
    {
        resetStores();
        foundation::Resources::setResourcePath(m_previousResources);
    }

    void useShippedResources()
    {
        foundation::Resources::setResourcePath(testpaths::sourceDir() + QStringLiteral("/resources"));
    }
    // Takes effect for stores created afterwards. One that already exists keeps the values it was
    // created with.
    void useEmptyResources() { foundation::Resources::setResourcePath(m_emptyResources.path()); }

    // Writes values as an earlier run of the program would have left them.
    static void storeValues(const QVariantMap& values)
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            defaults.setObject(it.value(), it.key());
        // The values have to reach the file, since a new defaults object reads them from there.
        // ASSERT needs a function returning void, and on failure it leaves this helper, not the
        // calling test.
        ASSERT_TRUE(defaults.synchronize());
    }

    // What a later run would read from the file: a new store on the same file,
    // without registered defaults.
    static QVariantMap valuesOnDisk()
    {
        // Registered defaults live in the standard object and not in the file, so a key found here
        // was really written. The setter test relies on this to tell a stored value from a preset
        // one.
        UserDefaults fresh(UserDefaults::standardUserDefaults().filePath());
        return fresh.dictionaryRepresentation();
    }

    // Constructed before SetUp and destroyed after TearDown, so the stores are created and dropped
    // while this home is in place.
    testsupport::TestHome m_home;
    QTemporaryDir m_emptyResources;
    QString m_previousResources;
};

// Records every notification of the names the stores could post.
class NotificationRecorder {
public:
    // Hears only what is posted after its construction, so it has to be created after the resets
    // and before the setter under test. The callback holds this, which is why the destructor
    // removes the observer.
    NotificationRecorder()
    {
        for (const QString& name : {kViewModeChanged, kSortingChanged, kRendererInfoUpdated, kServersVisibilityChanged})
            foundation::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const foundation::Notification& n) { received.append(n); }, this);
    }
    ~NotificationRecorder() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names() const
    {
        QStringList out;
        for (const auto& n : received)
            out.append(n.name);
        return out;
    }
    // Whole notifications are kept, not just names, so a test can also look at the sender and the
    // value that came along.
    QList<foundation::Notification> received;
};

QByteArray archiveOf(const QVariant& root)
{
    return foundation::KeyedArchiver::archivedDataWithRootObject(root);
}

// Each server is wrapped as a CodingPtr so that the archiver can take it from a QVariant, and the
// surrounding list becomes the archived array. This is the form in which the store itself keeps
// its servers.
QVariant serverListVariant(const QList<KDFakeDLNAServerPtr>& servers)
{
    QVariantList list;
    for (const auto& s : servers)
        list.append(QVariant::fromValue(foundation::CodingPtr(s)));
    return list;
}

// ---- defaults -------------------------------------------------------------

TEST_F(SettingsStoresTest, ShippedDefaultsPresetEveryStore)
{
    // Nothing is stored in the fresh home, so these values come from the shipped property lists.
    // Save history, the DMR check and SMB2 are the telling ones: they are on here and off in the
    // next test, which has no lists to read.
    const KDGeneralSettings& general = KDGeneralSettings::shared();
    EXPECT_TRUE(general.saveHistory());
    EXPECT_FALSE(general.hideAutoServers());
    EXPECT_FALSE(general.hideManualServers());
    EXPECT_FALSE(general.hideOtherServers());
    EXPECT_EQ(general.viewMode(), 0);

    const KDDLNASettings& dlna = KDDLNASettings::shared();
    EXPECT_EQ(dlna.currentSortingFlag(), 0);
    EXPECT_TRUE(dlna.dmrCheck());
    EXPECT_TRUE(dlna.fakeServers().isEmpty());

    // A fresh installation tries SMB2/3 first.
    EXPECT_TRUE(KNSMBSettings::shared().smb2());
}

// Shows the fallback of the getters themselves when a key is neither stored nor preset. It also
// lets other tests start from the empty folder and count on every value being off or 0.
TEST_F(SettingsStoresTest, WithoutDefaultsPropertyListsEverythingReadsOffOrZero)
{
    useEmptyResources();
    const KDGeneralSettings& general = KDGeneralSettings::shared();
    EXPECT_FALSE(general.saveHistory());
    EXPECT_FALSE(general.hideAutoServers());
    EXPECT_FALSE(general.hideManualServers());
    EXPECT_FALSE(general.hideOtherServers());
    EXPECT_EQ(general.viewMode(), 0);

    const KDDLNASettings& dlna = KDDLNASettings::shared();
    EXPECT_EQ(dlna.currentSortingFlag(), 0);
    EXPECT_FALSE(dlna.dmrCheck());
    EXPECT_TRUE(dlna.fakeServers().isEmpty());

    EXPECT_FALSE(KNSMBSettings::shared().smb2());
}

// The text breaks off after a complete key with the value true, so a reader that kept what it had
// parsed so far would report save history as on. Off means that the damaged list was dropped as a
// whole.
TEST_F(SettingsStoresTest, UnreadableDefaultsPropertyListIsSkipped)
{
    useEmptyResources();
    for (const char* name : {"DefaultSettings-General.plist", "DefaultSettings-DLNA.plist"}) {
        // The file object ends with each pass of the loop, which closes the file and flushes the
        // text before a store reads it.
        QFile file(m_emptyResources.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<plist><dict><key>KDGeneralSettingsSaveHistoryKey</key><true/>"); // cut short
    }
    EXPECT_FALSE(KDGeneralSettings::shared().saveHistory());
    EXPECT_FALSE(KDDLNASettings::shared().dmrCheck());
    EXPECT_FALSE(KNSMBSettings::shared().smb2());
}

// Each stored value is the opposite of its shipped default or at least differs from it, for
// example save history off against on and view mode 3 against 0, so no expectation could be met by
// the default.
TEST_F(SettingsStoresTest, StoredValuesWinOverShippedDefaults)
{
    storeValues({
        {QStringLiteral("KDGeneralSettingsSaveHistoryKey"), false},
        {QStringLiteral("KDGeneralSettingsHideOtherServersKey"), true},
        {QStringLiteral("KDGeneralSettingsViewModeKey"), 3},
        {QStringLiteral("KDDLNASettingsDMRCheckKey"), false},
        {QStringLiteral("KDDLNASettingsSortingFlagKey"), 16},
        {QStringLiteral("KDGeneralSettingsSMB2Key[v2]"), false},
    });
    EXPECT_FALSE(KDGeneralSettings::shared().saveHistory());
    EXPECT_TRUE(KDGeneralSettings::shared().hideOtherServers());
    EXPECT_EQ(KDGeneralSettings::shared().viewMode(), 3);
    EXPECT_FALSE(KDDLNASettings::shared().dmrCheck());
    EXPECT_EQ(KDDLNASettings::shared().currentSortingFlag(), 16);
    EXPECT_FALSE(KNSMBSettings::shared().smb2());
}

// Values of the wrong kind read as the getters' own reading (NO, 0, none),
// never as something else.
TEST_F(SettingsStoresTest, StoredValuesOfTheWrongKindReadAsOffOrZero)
{
    // Save history, the DMR check and SMB2 are on in the shipped lists, yet they must read off
    // here: a stored value of the wrong kind still hides the default instead of falling back to
    // it. The bytes "yes" matter because a plain QVariant conversion to bool would take them as
    // true.
    storeValues({
        {QStringLiteral("KDGeneralSettingsSaveHistoryKey"), QByteArray("yes")},
        {QStringLiteral("KDGeneralSettingsHideAutoServersKey"), QVariantList{true}},
        {QStringLiteral("KDGeneralSettingsViewModeKey"), QVariantMap{{QStringLiteral("a"), 2}}},
        {QStringLiteral("KDDLNASettingsSortingFlagKey"), QByteArray("\x08")},
        {QStringLiteral("KDDLNASettingsDMRCheckKey"), QByteArray("\x01")},
        {QStringLiteral("KDDLNASettingsFakeServersKey"), QStringLiteral("http://10.0.0.2/desc.xml")},
        {QStringLiteral("KDGeneralSettingsSMB2Key[v2]"), QVariantMap{}},
    });
    EXPECT_FALSE(KDGeneralSettings::shared().saveHistory());
    EXPECT_FALSE(KDGeneralSettings::shared().hideAutoServers());
    EXPECT_EQ(KDGeneralSettings::shared().viewMode(), 0);
    EXPECT_EQ(KDDLNASettings::shared().currentSortingFlag(), 0);
    EXPECT_FALSE(KDDLNASettings::shared().dmrCheck());
    EXPECT_TRUE(KDDLNASettings::shared().fakeServers().isEmpty());
    EXPECT_FALSE(KNSMBSettings::shared().smb2());
}

// ---- sorting flag -----------------------------------------------------------

TEST_F(SettingsStoresTest, StoredSortingFlagIsKeptOnlyWhenItIsAFlag)
{
    // The stored side is 64 bits wide so that a value too large for the int of the getter can be
    // written as well.
    struct Case {
        qint64 stored;
        int expected;
    };
    // The accepted values are 0 and the single bits from 1 to 32. Combinations such as 3 (1 + 2)
    // and 6 (2 + 4), the next bit 64 and negative numbers all read as 0.
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {32, 32},
        {3, 0}, {64, 0}, {-1, 0}, {6, 0},
        {(qint64(1) << 32) + 2, 0}, // would be 2 if cut to 32 bits
    };
    for (const Case& c : cases) {
        storeValues({{QStringLiteral("KDDLNASettingsSortingFlagKey"), c.stored}});
        // The flag is checked when the store is created, so each stored value needs a new store to
        // be seen.
        KDDLNASettings::resetShared();
        EXPECT_EQ(KDDLNASettings::shared().currentSortingFlag(), c.expected) << "stored " << c.stored;
    }
}

// A value without a name gives a null string, not merely an empty one, so a caller can tell the
// two apart. Combined flags have no name either: 3 is not reported as a mix of 1 and 2.
TEST_F(SettingsStoresTest, SortingFlagNames)
{
    struct Case {
        int flag;
        const char* name; // nullptr: no name
    };
    const Case cases[] = {
        {0, "Auto"}, {1, "No Sorting"}, {2, "Name"}, {4, "Album"}, {8, "Artist"}, {16, "Track N"}, {32, "Date"},
        {3, nullptr}, {64, nullptr}, {-1, nullptr},
    };
    for (const Case& c : cases) {
        const QString name = KDDLNASettings::nameForSortingFlag(c.flag);
        if (c.name)
            EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.flag;
        else
            EXPECT_TRUE(name.isNull()) << c.flag;
    }
}

// The setter does not filter: 3 is kept in memory and written to the file although it is no flag.
// The check happens when a store reads the value, so the same 3 turns into 0 after the reset.
TEST_F(SettingsStoresTest, AnySortingValueIsStoredAsGiven)
{
    useEmptyResources();
    KDDLNASettings::shared().setCurrentSortingFlag(3);
    EXPECT_EQ(KDDLNASettings::shared().currentSortingFlag(), 3);
    EXPECT_EQ(valuesOnDisk().value(QStringLiteral("KDDLNASettingsSortingFlagKey")).toLongLong(), 3);
    // ...and the next run reads it as automatic.
    KDDLNASettings::resetShared();
    EXPECT_EQ(KDDLNASettings::shared().currentSortingFlag(), 0);
}

// ---- notifications ----------------------------------------------------------

TEST_F(SettingsStoresTest, OnlyChangingSettersPostTheirNotification)
{
    useEmptyResources(); // every value starts at NO / 0
    // An empty expectation means that none of the four observed notifications may arrive. The
    // actions call shared() themselves because the stores are dropped before each case, and a
    // reference taken earlier would not outlive that.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::optional<QString> expected;
    };
    // View mode, sorting and the DMR check are the settings that announce a change. The sorting
    // setter compares old and new value without asking whether the new one is a flag, so going
    // from 0 to 3 posts as well.
    const Case cases[] = {
        {"view mode changed", [] { KDGeneralSettings::shared().setViewMode(2); }, kViewModeChanged},
        {"view mode same", [] { KDGeneralSettings::shared().setViewMode(0); }, std::nullopt},
        {"save history changed", [] { KDGeneralSettings::shared().setSaveHistory(true); }, std::nullopt},
        {"save history same", [] { KDGeneralSettings::shared().setSaveHistory(false); }, std::nullopt},
        {"hide auto changed", [] { KDGeneralSettings::shared().setHideAutoServers(true); }, std::nullopt},
        {"hide manual same", [] { KDGeneralSettings::shared().setHideManualServers(false); }, std::nullopt},
        {"hide other changed", [] { KDGeneralSettings::shared().setHideOtherServers(true); }, std::nullopt},
        {"sorting changed", [] { KDDLNASettings::shared().setCurrentSortingFlag(8); }, kSortingChanged},
        {"sorting to a non-flag", [] { KDDLNASettings::shared().setCurrentSortingFlag(3); }, kSortingChanged},
        {"sorting same", [] { KDDLNASettings::shared().setCurrentSortingFlag(0); }, std::nullopt},
        {"dmr check changed", [] { KDDLNASettings::shared().setDmrCheck(true); }, kRendererInfoUpdated},
        {"dmr check same", [] { KDDLNASettings::shared().setDmrCheck(false); }, std::nullopt},
        {"add server",
         [] { KDDLNASettings::shared().addFakeServerWithURL(QStringLiteral("http://h/d.xml"), QStringLiteral("h")); },
         std::nullopt},
        {"save servers", [] { KDDLNASettings::shared().saveFakeServers(); }, std::nullopt},
        {"smb2 changed", [] { KNSMBSettings::shared().setSmb2(true); }, std::nullopt},
    };
    for (const Case& c : cases) {
        resetStores();
        // The defaults object is renewed along with the stores, so the case begins from the file
        // that the end of the previous pass has emptied. The recorder follows after both resets
        // and hears the action alone.
        UserDefaults::resetStandardUserDefaults();
        NotificationRecorder recorder;
        c.act();
        const QStringList expected = c.expected ? QStringList{*c.expected} : QStringList{};
        EXPECT_EQ(recorder.names(), expected) << c.what;
        // Start the next case from nothing stored.
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // Without this clearing the view mode 2 stored by the first case would still be there in
        // the second, where setting 0 would then be a change from 2 and post a notification. The
        // keys are a copy, so removing entries while looping over them does no harm.
        for (const QString& key : defaults.dictionaryRepresentation().keys())
            defaults.removeObjectForKey(key);
        defaults.synchronize();
    }
}

// The notification names the renderer twice: as the sender, a plain pointer that is only compared
// here, and as a shared pointer in its value. Both must be the current target, which in a new
// renderer list is the device itself.
TEST_F(SettingsStoresTest, DmrCheckNotificationCarriesTheCurrentPlaybackTarget)
{
    useEmptyResources();
    NotificationRecorder recorder;
    KDDLNASettings::shared().setDmrCheck(true);
    ASSERT_EQ(recorder.received.size(), 1);
    const foundation::Notification& n = recorder.received.first();
    const KDRendererPtr current = KDRenderersList::shared().currentRenderer();
    ASSERT_TRUE(current);
    EXPECT_EQ(n.object, current.get());
    EXPECT_EQ(n.value.value<KDRendererPtr>(), current);
    EXPECT_EQ(current->type(), KDRendererTypeDevice);
}

// ---- writing through ----------------------------------------------------------

TEST_F(SettingsStoresTest, SettersWriteThroughAndSynchronise)
{
    useEmptyResources();
    // The expected value is a QVariant so that its type counts too. Whole numbers are given as
    // qint64, the type in which they come back from the file.
    struct Case {
        const char* key;
        std::function<void()> act;
        QVariant expected;
    };
    // Several of these set the value the store already holds: they still write.
    const Case cases[] = {
        {"KDGeneralSettingsSaveHistoryKey", [] { KDGeneralSettings::shared().setSaveHistory(true); }, true},
        {"KDGeneralSettingsHideAutoServersKey", [] { KDGeneralSettings::shared().setHideAutoServers(false); }, false},
        {"KDGeneralSettingsHideManualServersKey", [] { KDGeneralSettings::shared().setHideManualServers(true); },
         true},
        {"KDGeneralSettingsHideOtherServersKey", [] { KDGeneralSettings::shared().setHideOtherServers(false); },
         false},
        {"KDGeneralSettingsViewModeKey", [] { KDGeneralSettings::shared().setViewMode(3); }, qint64(3)},
        {"KDDLNASettingsSortingFlagKey", [] { KDDLNASettings::shared().setCurrentSortingFlag(32); }, qint64(32)},
        {"KDDLNASettingsDMRCheckKey", [] { KDDLNASettings::shared().setDmrCheck(true); }, true},
        {"KDGeneralSettingsSMB2Key[v2]", [] { KNSMBSettings::shared().setSmb2(false); }, false},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // Makes sure that the key gets to the file through the setter and was not there before.
        // This is how a write of an unchanged value shows: hiding automatic servers is already
        // off, yet setting it to off must add the key.
        ASSERT_FALSE(valuesOnDisk().contains(key)) << c.key;
        c.act();
        const QVariant onDisk = valuesOnDisk().value(key);
        // QVariant compares numbers across types, so an int 3 would equal a qint64 3. The type is
        // checked separately to pin down how the value is stored.
        EXPECT_EQ(onDisk.typeId(), c.expected.typeId()) << c.key;
        EXPECT_EQ(onDisk, c.expected) << c.key;
    }

    // The next run reads what was written.
    resetStores();
    // The defaults object is dropped too, so the values below are read from the file and not from
    // what the setters left in memory.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(KDGeneralSettings::shared().saveHistory());
    EXPECT_TRUE(KDGeneralSettings::shared().hideManualServers());
    EXPECT_EQ(KDGeneralSettings::shared().viewMode(), 3);
    EXPECT_EQ(KDDLNASettings::shared().currentSortingFlag(), 32);
    EXPECT_TRUE(KDDLNASettings::shared().dmrCheck());
}

// A value changed in the defaults behind a store's back is not noticed while that store lives.
// Such a change shows only after the store has been dropped and created again, so running code has
// to go through the setters.
TEST_F(SettingsStoresTest, ValuesAreReadOnceAtCreation)
{
    useEmptyResources();
    EXPECT_FALSE(KDGeneralSettings::shared().saveHistory());
    EXPECT_FALSE(KNSMBSettings::shared().smb2());
    storeValues({{QStringLiteral("KDGeneralSettingsSaveHistoryKey"), true},
                 {QStringLiteral("KDGeneralSettingsSMB2Key[v2]"), true}});
    EXPECT_FALSE(KDGeneralSettings::shared().saveHistory());
    EXPECT_FALSE(KNSMBSettings::shared().smb2());
}

// ---- manual media servers -----------------------------------------------------

TEST_F(SettingsStoresTest, SameServerAddedTwiceKeepsTwoAndRemovalTakesOnlyThatObject)
{
    KDDLNASettings& dlna = KDDLNASettings::shared();
    const QString url = QStringLiteral("http://192.168.1.20:8200/rootDesc.xml");
    dlna.addFakeServerWithURL(url, QStringLiteral("NAS"));
    dlna.addFakeServerWithURL(url, QStringLiteral("NAS"));
    dlna.addFakeServerWithURL(QStringLiteral("http://192.168.1.30/desc.xml"), QStringLiteral("Other"));
    // This copy of the list keeps all three records alive, so the one taken out of the store can
    // still be used for comparison afterwards.
    QList<KDFakeDLNAServerPtr> servers = dlna.fakeServersList();
    ASSERT_EQ(servers.size(), 3);
    EXPECT_NE(servers[0], servers[1]);

    // Removal goes by object and not by name or URL. From NAS, NAS, Other the second NAS is taken,
    // which leaves the first NAS and Other in their order.
    dlna.removeFakeServer(servers[1]);
    const QList<KDFakeDLNAServerPtr> left = dlna.fakeServersList();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0], servers[0]);
    EXPECT_EQ(left[1], servers[2]);

    // A record equal in its fields but not in the list removes nothing.
    dlna.removeFakeServer(KDFakeDLNAServer::serverWithURL(url, QStringLiteral("NAS")));
    EXPECT_EQ(dlna.fakeServersList().size(), 2);

    // The stored list is what the next run reads, in order.
    KDDLNASettings::resetShared();
    UserDefaults::resetStandardUserDefaults();
    // Asks shared() anew, since the reference taken at the start of the test points to the store
    // that has just been dropped.
    const QList<KDFakeDLNAServerPtr> reread = KDDLNASettings::shared().fakeServersList();
    ASSERT_EQ(reread.size(), 2);
    EXPECT_EQ(reread[0]->name(), QStringLiteral("NAS"));
    EXPECT_EQ(reread[0]->url(), url);
    EXPECT_EQ(reread[1]->name(), QStringLiteral("Other"));
    EXPECT_EQ(reread[1]->url(), QStringLiteral("http://192.168.1.30/desc.xml"));
}

// Adding a server saves the list, while replacing the whole array changes only memory. After the
// empty array is set, the file still holds A, so a new store finds 1 server. Whoever replaces the
// array has to save it separately.
TEST_F(SettingsStoresTest, SettingTheServerArrayDoesNotSaveIt)
{
    KDDLNASettings& dlna = KDDLNASettings::shared();
    dlna.addFakeServerWithURL(QStringLiteral("http://a/d.xml"), QStringLiteral("A"));
    dlna.setFakeServers({});
    EXPECT_TRUE(dlna.fakeServers().isEmpty());
    KDDLNASettings::resetShared();
    EXPECT_EQ(KDDLNASettings::shared().fakeServers().size(), 1);
}

// Pins down the stored format from two sides: first the raw bytes, then a decode that does not go
// through the store.
TEST_F(SettingsStoresTest, ServersAreStoredAsAKeyedArchiveOfAnArray)
{
    KDDLNASettings::shared().addFakeServerWithURL(QStringLiteral("http://h:1/d.xml"), QStringLiteral("Living room"));
    const QByteArray data = valuesOnDisk().value(QStringLiteral("KDDLNASettingsFakeServersKey")).toByteArray();
    ASSERT_FALSE(data.isEmpty());
    // A binary property list whose ASCII strings are stored as they are.
    EXPECT_TRUE(data.startsWith("bplist00"));
    for (const char* text : {"NSKeyedArchiver", "KDFakeDLNAServer", "NSArray", "name", "url", "Living room"})
        EXPECT_TRUE(data.contains(text)) << text;

    // The unarchiver finds the type for an archived class name through this registration, so it
    // has to come before the decode.
    KDFakeDLNAServer::registerArchiveClass();
    // The array class must be on the list of allowed classes next to the server class, because the
    // root object of the archive is the array.
    const QVariantList decoded = foundation::KeyedUnarchiver::unarchivedObjectOfClasses(
                                     {QStringLiteral("KDFakeDLNAServer"), QStringLiteral("NSArray")}, data)
                                     .toList();
    ASSERT_EQ(decoded.size(), 1);
    const auto server = foundation::archivedObjectCast<KDFakeDLNAServer>(decoded.first());
    ASSERT_TRUE(server);
    EXPECT_EQ(server->name(), QStringLiteral("Living room"));
    EXPECT_EQ(server->url(), QStringLiteral("http://h:1/d.xml"));
}

TEST_F(SettingsStoresTest, UndecodableServerDataGivesAnEmptyListWrittenBackAtTheNextSave)
{
    // With the media class registered, the last case is refused because the class is not among
    // those allowed for servers, and not because its name is unknown.
    KDMediaInfo::registerArchiveClass();
    auto media = std::make_shared<KDMediaInfo>();
    struct Case {
        const char* what;
        QByteArray stored;
    };
    // Each row fails at a different stage: reading the property list, reading one whose end is
    // missing, finding an object that is not an array, and finding an array with a foreign class
    // in it. The first 40 bytes still contain the file header, but the trailer at the end, which a
    // binary property list needs to be read, is lost.
    const Case cases[] = {
        {"not a property list", QByteArray("garbage bytes")},
        {"truncated archive",
         archiveOf(serverListVariant({KDFakeDLNAServer::serverWithURL(QStringLiteral("u"), QStringLiteral("n"))}))
             .left(40)},
        {"a single server, not an array",
         archiveOf(QVariant::fromValue(
             foundation::CodingPtr(KDFakeDLNAServer::serverWithURL(QStringLiteral("u"), QStringLiteral("n")))))},
        {"an array holding a class that is not allowed",
         archiveOf(QVariantList{QVariant::fromValue(foundation::CodingPtr(media))})},
    };
    for (const Case& c : cases) {
        // Overwrites the list saved by the previous pass, so each case begins with its own
        // unreadable data.
        storeValues({{QStringLiteral("KDDLNASettingsFakeServersKey"), c.stored}});
        KDDLNASettings::resetShared();
        KDDLNASettings& dlna = KDDLNASettings::shared();
        EXPECT_TRUE(dlna.fakeServers().isEmpty()) << c.what;

        // Adding saves the complete list, which at this point is just the new server, and so
        // replaces the unreadable data. The single record read back shows that nothing of the old
        // bytes remains and that the store is usable again.
        dlna.addFakeServerWithURL(QStringLiteral("http://new/d.xml"), QStringLiteral("New"));
        KDDLNASettings::resetShared();
        const QList<KDFakeDLNAServerPtr> reread = KDDLNASettings::shared().fakeServers();
        ASSERT_EQ(reread.size(), 1) << c.what;
        EXPECT_EQ(reread.first()->name(), QStringLiteral("New")) << c.what;
    }
}

// ---- SMB switch -------------------------------------------------------------

TEST_F(SettingsStoresTest, SmbSwitchDoesNotDependOnTheGeneralStoreBeingCreatedFirst)
{
    // No other store exists in this process yet.
    EXPECT_TRUE(KNSMBSettings::shared().smb2());
    KNSMBSettings::shared().setSmb2(false);
    // Only the SMB store is dropped. Its successor must find the stored off, even though the
    // shipped default for the same key is on.
    KNSMBSettings::resetShared();
    EXPECT_FALSE(KNSMBSettings::shared().smb2());
}

} // namespace
