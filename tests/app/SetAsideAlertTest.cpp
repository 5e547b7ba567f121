// Stored files that could not be read are set aside, and the user is told
// once which and where they went: those found while the program started, when
// the window is up, and a later one as it happens. Then every store, damaged
// in turn: it starts without what it could not read, the user is told once
// what it was, in which file and where it is kept, and the next start says
// nothing more.
#include "access/KDCustomServersList.h"
#include "app/KDSetAsideAlert.h"
#include "library/KDDownloader.h"
#include "model/KDFavorites.h"
#include "model/KDHistory.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/SetAsideFiles.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/BackgroundURLSession.h"
#include "platform/security/Keychain.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayerCache.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

constexpr int kAlertWaitMs = 5000;

KNAlertController* shownAlert()
{
    return qobject_cast<KNAlertController*>(KNUtils::topViewController());
}

// The text as read, without the marks where long names may break.
QString readText(const KNAlertController* alert)
{
    QString text = alert->message();
    return text.remove(QChar(0x200B));
}

TEST(SetAsideAlert, DamagedPreferencesAreToldOnceWithWhereTheyWent)
{
    testsupport::TestHome home;
    foundation::SetAsideFiles::take();
    const QString preferences = foundation::UserDefaults::standardUserDefaults().filePath();
    foundation::UserDefaults::resetStandardUserDefaults();
    {
        QFile damaged(preferences);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("bplist00 this is no property list");
    }
    foundation::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("anything")); // loads it

    ui::Window window;
    ui::Application::setKeyWindow(&window);
    window.widget()->resize(1024, 768);
    window.setRootViewController(new ui::ViewController);
    window.widget()->show();
    {
        KDSetAsideAlert alert;
        ASSERT_TRUE(QTest::qWaitFor([] { return shownAlert() != nullptr; }, kAlertWaitMs)) << "nothing was said";
        KNAlertController* told = shownAlert();
        const QString text = readText(told);
        EXPECT_EQ(told->title(), QStringLiteral("Warning"));
        const QString name = QFileInfo(preferences).fileName();
        EXPECT_TRUE(text.contains(QStringLiteral("Library/Preferences/") + name + QStringLiteral(" (not a property list)")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("was moved to Library/Preferences/") + name + QStringLiteral(".corrupt-")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(home.path())) << "paths in the home are written from there";
        testsupport::saveScreenshot(window.widget(), QStringLiteral("set-aside-preferences.png"));
        told->dismissViewControllerAnimated(false);
        ASSERT_TRUE(QTest::qWaitFor([] { return shownAlert() == nullptr; }, kAlertWaitMs));

        // Told once: nothing more to say until another file is set aside.
        EXPECT_FALSE(KDSetAsideAlert::showListed());
        EXPECT_EQ(shownAlert(), nullptr);

        // One set aside later (the secrets file at its next change) is told as it happens.
        foundation::SetAsideFiles::record(home.path() + QStringLiteral("/Library/Keychain/secrets.json"),
                                          home.path() + QStringLiteral("/Library/Keychain/secrets.json.damaged-1"),
                                          QStringLiteral("not a secrets file"));
        ASSERT_TRUE(QTest::qWaitFor([] { return shownAlert() != nullptr; }, kAlertWaitMs));
        EXPECT_TRUE(readText(shownAlert()).contains(
            QStringLiteral("Library/Keychain/secrets.json (not a secrets file) was moved to Library/Keychain/secrets.json.damaged-1")))
            << shownAlert()->message().toStdString();
        shownAlert()->dismissViewControllerAnimated(false);
    }
    ui::Application::setKeyWindow(nullptr);
}

// ---- every store, damaged -------------------------------------------------

namespace damagedstores {

const QString kPreferences = QStringLiteral("Library/Preferences/com.vantroc.Vantroc.plist");
const QString kSecrets = QStringLiteral("Library/Keychain/secrets.json");
const QString kMusicQueue = QStringLiteral("Library/Application Support/Vantroc.sqlite");
const QString kTaskTable = QStringLiteral("Library/Application Support/URLSessions/com.Halvenmark.Vantroc/tasks.plist");
const QByteArray kNoise("\x01\x02 no stored form of ours \xfe\xff");

QString inHome(const QString& relative)
{
    return foundation::AppHome::path() + QLatin1Char('/') + relative;
}

bool writeFile(const QString& relative, const QByteArray& bytes)
{
    const QString path = inHome(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The copies kept beside a file of the home.
QStringList copiesOf(const QString& relative)
{
    const QFileInfo info(inHome(relative));
    QStringList copies;
    for (const QString& name : info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files))
        copies << info.dir().filePath(name);
    return copies;
}

void storeValue(const QString& key, const QVariant& value)
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(value, key);
    ASSERT_TRUE(defaults.synchronize());
    foundation::UserDefaults::resetStandardUserDefaults();
}

// Every store drops what it read, as at the end of a run; the next use reads
// the home again, as the next start does.
void endRun()
{
    KDFavorites::resetShared();
    KDHistory::resetShared();
    KDCustomServersList::resetShared();
    KDDownloader::resetShared();
    KDMusicPlayerCache::resetShared();
    security::Keychain::resetShared();
    foundation::UserDefaults::resetStandardUserDefaults();
}

// A music queue store whose one row's play order is not a list of numbers.
void storeUnreadableQueue()
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(inHome(kMusicQueue)).absolutePath()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(inHome(kMusicQueue)).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE MusicPlayer (current INTEGER, duration INTEGER, startTime INTEGER,"
                           " indexes TEXT, items BLOB);"
                           "INSERT INTO MusicPlayer VALUES (0, 90, 30, 'two, one', x'00ff');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

struct StoreCase {
    const char* name; // the case's name, and its screenshot's
    std::function<void()> damage;
    std::function<void()> load; // as the program loads the store
    // What the user is told: what it was, in which file, why, and where it is kept.
    QString told;
    QString keptAs;
    std::function<void()> startedWithout; // checks the store and what was kept
};

void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name;
}

// The value under `key` is kept once under "<key>.damaged-…" with its bytes.
void valueKept(const QString& key)
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    const QStringList kept = defaults.keptUnreadValues(key);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(defaults.dataForKey(kept[0]), kNoise);
}

// `relative` is copied once beside itself with its bytes.
void fileCopied(const QString& relative)
{
    const QStringList copies = copiesOf(relative);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(QFileInfo(copies[0]).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
}

const QList<StoreCase>& storeCases()
{
    static const QList<StoreCase> cases{
        {"Favourites",
         [] { storeValue(KDFavorites::userDefaultsKey(), kNoise); },
         [] { KDFavorites::shared(); },
         QStringLiteral("Favourites in ") + kPreferences + QStringLiteral(" (not a list archive)"),
         QStringLiteral("kept in that file as KDFavoritesList.damaged-"),
         [] {
             EXPECT_TRUE(KDFavorites::shared().favorites().isEmpty());
             valueKept(KDFavorites::userDefaultsKey());
         }},
        {"History",
         [] { storeValue(KDHistory::userDefaultsKey(), kNoise); },
         [] { KDHistory::shared(); },
         QStringLiteral("History in ") + kPreferences + QStringLiteral(" (not a list archive)"),
         QStringLiteral("kept in that file as ") + KDHistory::userDefaultsKey() + QStringLiteral(".damaged-"),
         [] {
             EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
             valueKept(KDHistory::userDefaultsKey());
         }},
        {"Servers",
         [] { storeValue(KDCustomServersList::userDefaultsKey(), kNoise); },
         [] { KDCustomServersList::shared(); },
         QStringLiteral("Servers added by hand in ") + kPreferences + QStringLiteral(" (not a server list archive)"),
         QStringLiteral("kept in that file as ") + KDCustomServersList::userDefaultsKey() + QStringLiteral(".damaged-"),
         [] {
             EXPECT_TRUE(KDCustomServersList::shared().servers().isEmpty());
             valueKept(KDCustomServersList::userDefaultsKey());
         }},
        {"DownloadList",
         [] { storeValue(KDDownloader::userDefaultsKey(), kNoise); },
         [] { KDDownloader::shared(); },
         QStringLiteral("Downloads in ") + kPreferences + QStringLiteral(" (download list that cannot be read)"),
         QStringLiteral("kept in that file as ") + KDDownloader::userDefaultsKey() + QStringLiteral(".damaged-"),
         [] {
             EXPECT_TRUE(KDDownloader::shared().allDownloads().isEmpty());
             valueKept(KDDownloader::userDefaultsKey());
         }},
        // The secrets file stays where it is until the next change.
        {"SecretsFile",
         [] { ASSERT_TRUE(writeFile(kSecrets, kNoise)); },
         [] { security::Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("acc")); },
         QStringLiteral("Saved passwords in ") + kSecrets + QStringLiteral(" (not a secrets file)"),
         QStringLiteral("a copy was kept as ") + kSecrets + QStringLiteral(".damaged-"),
         [] {
             bool failed = false;
             EXPECT_TRUE(security::Keychain::shared().password(QStringLiteral("svc"), QStringLiteral("acc"), &failed).isNull());
             EXPECT_TRUE(failed) << "a damaged file is not the same as no secret";
             EXPECT_EQ(readFile(inHome(kSecrets)), kNoise);
             fileCopied(kSecrets);
         }},
        // The music queue's database stays where it is.
        {"MusicQueueDatabase",
         [] { ASSERT_TRUE(writeFile(kMusicQueue, kNoise.repeated(200))); },
         [] { KDMusicPlayerCache::shared(); },
         QStringLiteral("Music queue in ") + kMusicQueue + QStringLiteral(" (file is not a database)"),
         QStringLiteral("a copy was kept as ") + kMusicQueue + QStringLiteral(".damaged-"),
         [] {
             EXPECT_TRUE(KDMusicPlayerCache::shared().data().items.isEmpty());
             EXPECT_EQ(readFile(inHome(kMusicQueue)), kNoise.repeated(200));
             fileCopied(kMusicQueue);
         }},
        // The next save of the queue writes over the row.
        {"MusicQueue",
         storeUnreadableQueue,
         [] { KDMusicPlayerCache::shared(); },
         QStringLiteral("Music queue in ") + kMusicQueue + QStringLiteral(" (indexes are not a list of numbers)"),
         QStringLiteral("a copy was kept as ") + kMusicQueue + QStringLiteral(".damaged-"),
         [] {
             EXPECT_TRUE(KDMusicPlayerCache::shared().data().items.isEmpty());
             fileCopied(kMusicQueue);
             EXPECT_EQ(readFile(copiesOf(kMusicQueue).value(0)), readFile(inHome(kMusicQueue)));
         }},
        // The background session writes its table anew at once.
        {"DownloadTable",
         [] { ASSERT_TRUE(writeFile(kTaskTable, kNoise)); },
         [] { KDDownloader::backgroundSession(); },
         QStringLiteral("Downloads in progress in ") + kTaskTable + QStringLiteral(" (not a property list)"),
         QStringLiteral("a copy was kept as ") + kTaskTable + QStringLiteral(".damaged-"),
         [] {
             EXPECT_TRUE(KDDownloader::backgroundSession().allTasks().isEmpty());
             fileCopied(kTaskTable);
             EXPECT_EQ(readFile(copiesOf(kTaskTable).value(0)), kNoise);
             EXPECT_NE(readFile(inHome(kTaskTable)), kNoise) << "a new table is started";
         }},
    };
    return cases;
}

class DamagedStore : public ::testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override
    {
        foundation::SetAsideFiles::take();
        endRun();
        ui::Application::setKeyWindow(&window);
        window.widget()->resize(1024, 768);
        window.setRootViewController(new ui::ViewController);
        window.widget()->show();
    }
    void TearDown() override
    {
        if (KNAlertController* alert = shownAlert())
            alert->dismissViewControllerAnimated(false);
        endRun();
        ui::Application::setKeyWindow(nullptr);
    }

    testsupport::TestHome home;
    ui::Window window;
};

TEST_P(DamagedStore, StartsWithoutItTellsOnceWhatWhereAndWhyAndTheNextStartSaysNothing)
{
    const StoreCase& c = GetParam();
    c.damage();
    if (HasFatalFailure())
        return;
    c.load();
    {
        KDSetAsideAlert alert;
        ASSERT_TRUE(QTest::qWaitFor([] { return shownAlert() != nullptr; }, kAlertWaitMs)) << "nothing was said";
        KNAlertController* told = shownAlert();
        const QString text = readText(told);
        EXPECT_TRUE(text.contains(c.told + QStringLiteral(": ") + c.keptAs)) << text.toStdString();
        EXPECT_FALSE(text.contains(home.path())) << "paths in the home are written from there";
        testsupport::saveScreenshot(window.widget(), QStringLiteral("set-aside-%1.png").arg(QLatin1String(c.name)));
        told->dismissViewControllerAnimated(false);
        ASSERT_TRUE(QTest::qWaitFor([] { return shownAlert() == nullptr; }, kAlertWaitMs));
    }
    c.startedWithout();

    // The next start finds what was kept and says nothing more.
    endRun();
    c.load();
    c.startedWithout();
    KDSetAsideAlert alert;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_FALSE(KDSetAsideAlert::showListed()) << "told again";
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedStore, ::testing::ValuesIn(storeCases()),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

} // namespace damagedstores

} // namespace
