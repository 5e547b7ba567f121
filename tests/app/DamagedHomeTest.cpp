// The real program started on homes damaged in one way each, one row per
// damage. Every row runs the same course: the home is damaged, the program
// starts on it (headless, discovery kept on loopback) and must get as far as
// listening for later starts, which it does once its window shows; it is then
// asked to end with SIGTERM and must end with status 0 and without leaving its
// socket. The row then checks what the damage must or must not have done.
// A further damage is one more row: what it does to the home before the
// start, the arguments of the start, and what it checks afterwards.
#include "test/TestPaths.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/KNPlayedTimeSettings.h"
#include "platform/foundation/KeyedArchiver.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/app/InstanceChannel.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ForeignListener.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

namespace {

constexpr int kWait = 60000;

QUdpSocket& discoverySink()
{
    static QUdpSocket* sink = [] {
        auto* socket = new QUdpSocket;
        EXPECT_TRUE(socket->bind(QHostAddress::LocalHost, 0));
        return socket;
    }();
    return *sink;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Whether a listener of this user answers on the socket file `path`.
bool ownListenerAnswers(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    ucred peer {};
    socklen_t length = sizeof(peer);
    const bool own = ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
        && peer.uid == ::geteuid();
    socket.abort();
    return own;
}

// One start of the program on a damaged home.
struct Start {
    QString home;
    QString socket; // where the program listens for later starts
    QStringList arguments;
    std::unique_ptr<testsupport::ForeignListener> foreign;
    QTemporaryDir outside; // files the row keeps outside the home
    QProcess process;
    QByteArray log; // what the program wrote to stderr so far

    QString documents(const QString& name) const { return home + "/Documents/" + name; }
    bool logContains(const char* text)
    {
        log += process.readAllStandardError();
        return log.contains(text);
    }
};

struct DamageCase {
    const char* name;
    std::function<void(Start&)> damage;       // before the start
    std::function<void(Start&)> whileRunning; // once the program listens, before SIGTERM (may be empty)
    std::function<void(Start&)> check;        // after the program ended
};

// The stored played places of the home, read as the program reads them.
KNPlayedTimeSettings::Records playedPlaces(const QString& home)
{
    const QString previous = foundation::AppHome::path();
    foundation::AppHome::setPath(home);
    foundation::UserDefaults::resetStandardUserDefaults();
    KNPlayedTimeSettings::resetShared();
    const KNPlayedTimeSettings::Records records = KNPlayedTimeSettings::shared().allRecodrs();
    KNPlayedTimeSettings::resetShared();
    foundation::UserDefaults::resetStandardUserDefaults();
    foundation::AppHome::setPath(previous);
    return records;
}

// A file handed over on the command line that the running instance takes
// into Documents: proof that the addresses reached this start's own window.
void handOverAnInboxFile(Start& s)
{
    ASSERT_TRUE(writeFile(s.documents("Inbox/poster.png"), "poster"));
    s.arguments << s.documents("Inbox/poster.png");
}

void inboxFileWasTaken(Start& s)
{
    EXPECT_TRUE(QFileInfo::exists(s.documents("poster.png")));
    EXPECT_FALSE(QFileInfo::exists(s.documents("Inbox/poster.png")));
}

// A 20-second film outside the home, handed over on the command line.
void playAFilm(Start& s)
{
    const QString clip = fixtures::mp4(20);
    ASSERT_FALSE(clip.isEmpty());
    const QString film = s.outside.filePath("film.mp4");
    ASSERT_TRUE(QFile::copy(clip, film));
    s.arguments << film;
}

void waitForPlayback(Start& s)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.logContains("[KDVLCVideoPlayer] playback started"); }, kWait))
        << s.log.toStdString();
}

// Three favourites whose stored list also holds a reference to the list itself.
QByteArray favouritesWithACycle()
{
    QVariantList list;
    for (const char* name : {"one", "two", "three"}) {
        auto info = std::make_shared<KDMediaInfo>();
        info->setType(KDMediaTypeVideo);
        info->setLocation(KDMediaLocationDocuments);
        info->setFilename(QString::fromLatin1(name));
        info->setPath(QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".mp4"));
        list.append(QVariant::fromValue<foundation::CodingPtr>(info));
    }
    const QByteArray data = foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list));
    plist_t root = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    uint64_t rootUid = 0;
    plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"), &rootUid);
    plist_t objects = plist_dict_get_item(root, "$objects");
    plist_array_append_item(plist_dict_get_item(plist_array_get_item(objects, uint32_t(rootUid)), "NS.objects"),
                            plist_new_uid(rootUid));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray result(bytes, qsizetype(length));
    free(bytes);
    plist_free(root);
    return result;
}

// The names of the home's favourites, read as the program reads them.
QStringList favouriteNames(const QString& home)
{
    const QString previous = foundation::AppHome::path();
    foundation::AppHome::setPath(home);
    foundation::UserDefaults::resetStandardUserDefaults();
    KDFavorites::resetShared();
    QStringList names;
    for (const KDMediaInfoPtr& info : KDFavorites::shared().favorites())
        names << info->filename();
    KDFavorites::resetShared();
    foundation::UserDefaults::resetStandardUserDefaults();
    foundation::AppHome::setPath(previous);
    return names;
}

// The same 512 bytes each time: a stored value that is no property list of ours.
QByteArray randomBytes()
{
    QByteArray bytes(512, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x & 0xff);
    }
    return bytes;
}

const QList<DamageCase>& damageCases()
{
    static const QList<DamageCase> cases {
        {"a socket of another user, listening where the program listens",
         [](Start& s) {
             ASSERT_EQ(::geteuid(), 0u) << "only root can listen as another user";
             ASSERT_TRUE(QDir().mkpath(QFileInfo(s.socket).absolutePath()));
             ::chmod(QFile::encodeName(QFileInfo(s.socket).absolutePath()).constData(), 0700);
             s.foreign = std::make_unique<testsupport::ForeignListener>(s.socket, true);
             ASSERT_TRUE(s.foreign->start());
             handOverAnInboxFile(s);
         },
         {},
         [](Start& s) {
             EXPECT_EQ(s.foreign->bytesReceived(), 0);
             inboxFileWasTaken(s);
         }},

        {"a stale socket left by an instance that was killed",
         [](Start& s) {
             ASSERT_TRUE(QDir().mkpath(QFileInfo(s.socket).absolutePath()));
             ::chmod(QFile::encodeName(QFileInfo(s.socket).absolutePath()).constData(), 0700);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un address {};
             address.sun_family = AF_UNIX;
             const QByteArray path = QFile::encodeName(s.socket);
             std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
             ::close(fd);
             handOverAnInboxFile(s);
         },
         {},
         inboxFileWasTaken},

        {"SIGTERM while a video plays",
         [](Start& s) {
             playAFilm(s);
         },
         waitForPlayback,
         [](Start& s) {
             const KNPlayedTimeSettings::Records records = playedPlaces(s.home);
             ASSERT_EQ(records.size(), 1) << s.log.toStdString();
             const KNVideoTimeInfoPtr info = records.first()->info();
             ASSERT_TRUE(info);
             EXPECT_EQ(info->duration(), 20);
             EXPECT_GE(info->time(), 0);
             EXPECT_LT(info->time(), 20);
         }},

        {"a home an earlier version left open to other users",
         [](Start& s) {
             const QString preferences = s.home + "/Library/Preferences/com.vantroc.Vantroc.plist";
             {
                 foundation::UserDefaults defaults(preferences);
                 defaults.setObject(QStringLiteral("kept"), QStringLiteral("DamagedHomeMarker"));
                 ASSERT_TRUE(defaults.synchronize());
             }
             ASSERT_TRUE(writeFile(s.home + "/Library/Caches/old-cache", "cache"));
             ASSERT_TRUE(writeFile(s.home + "/tmp/left-over", "tmp"));
             ASSERT_TRUE(writeFile(s.documents("film.mkv"), "media"));
             ASSERT_TRUE(writeFile(s.outside.filePath("elsewhere.txt"), "theirs"));
             ASSERT_TRUE(QFile::link(s.outside.filePath("elsewhere.txt"), s.home + "/Library/elsewhere.txt"));
             QDirIterator it(s.home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
             QStringList entries {s.home};
             while (it.hasNext())
                 entries << it.next();
             for (const QString& entry : entries) {
                 if (!QFileInfo(entry).isSymLink())
                     ::chmod(QFile::encodeName(entry).constData(), QFileInfo(entry).isDir() ? 0755 : 0644);
             }
             ::chmod(QFile::encodeName(s.outside.filePath("elsewhere.txt")).constData(), 0644);
         },
         {},
         [](Start& s) {
             // Everything but the user's media is the owner's alone, what the
             // program wrote in this run included; nothing is reached through a link.
             QDirIterator it(s.home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
             QStringList entries {s.home};
             while (it.hasNext())
                 entries << it.next();
             int checked = 0;
             for (const QString& entry : std::as_const(entries)) {
                 const QFileInfo info(entry);
                 if (info.isSymLink() || entry == s.home + "/Documents" || entry.startsWith(s.home + "/Documents/"))
                     continue;
                 EXPECT_EQ(modeOf(entry) & 077, 0) << entry.toStdString() << " " << std::oct << modeOf(entry);
                 ++checked;
             }
             EXPECT_GT(checked, 8);
             EXPECT_EQ(modeOf(s.home + "/Documents"), 0755);
             EXPECT_EQ(modeOf(s.documents("film.mkv")), 0644);
             EXPECT_EQ(modeOf(s.outside.filePath("elsewhere.txt")), 0644);
             foundation::UserDefaults defaults(s.home + "/Library/Preferences/com.vantroc.Vantroc.plist");
             EXPECT_EQ(defaults.stringForKey(QStringLiteral("DamagedHomeMarker")), QStringLiteral("kept"));
         }},

        {"a played-times value of random bytes, then a video played",
         [](Start& s) {
             {
                 foundation::UserDefaults defaults(s.home + "/Library/Preferences/com.vantroc.Vantroc.plist");
                 defaults.setObject(randomBytes(), QStringLiteral("KNVideoPlayerTimeSettings"));
                 ASSERT_TRUE(defaults.synchronize());
             }
             playAFilm(s);
         },
         waitForPlayback,
         [](Start& s) {
             // The new place is stored, and the unread value is kept aside, not written over.
             EXPECT_EQ(playedPlaces(s.home).size(), 1) << s.log.toStdString();
             foundation::UserDefaults defaults(s.home + "/Library/Preferences/com.vantroc.Vantroc.plist");
             const QStringList kept = defaults.keptUnreadValues(QStringLiteral("KNVideoPlayerTimeSettings"));
             ASSERT_EQ(kept.size(), 1) << s.log.toStdString();
             EXPECT_EQ(defaults.dataForKey(kept.first()), randomBytes());
         }},

        {"a file in Documents whose name is not UTF-8",
         [](Start& s) {
             const QString clip = fixtures::mp4(3);
             ASSERT_FALSE(clip.isEmpty());
             QFile source(clip);
             ASSERT_TRUE(source.open(QIODevice::ReadOnly));
             ASSERT_TRUE(QDir().mkpath(s.home + "/Documents"));
             const QByteArray path = QFile::encodeName(s.home + "/Documents/") + QByteArray("bad\xff\xfe.mp4");
             const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             ASSERT_GE(fd, 0);
             const QByteArray bytes = source.readAll();
             ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
             ::close(fd);
         },
         {},
         [](Start& s) {
             const QByteArray path = QFile::encodeName(s.home + "/Documents/") + QByteArray("bad\xff\xfe.mp4");
             ASSERT_EQ(::access(path.constData(), F_OK), 0) << "the file is gone";
             // The backup mark reaches the file itself where the file system keeps user attributes.
             const QByteArray probe = QFile::encodeName(s.home + "/Documents/probe");
             ASSERT_TRUE(writeFile(QFile::decodeName(probe), "probe"));
             if (::setxattr(probe.constData(), "user.vantroc.probe", "1", 1, 0) != 0)
                 return;
             char value[8] = {};
             EXPECT_EQ(::getxattr(path.constData(), "user.vantroc.exclude-from-backup", value, sizeof(value)), 1);
             EXPECT_EQ(value[0], '1');
         }},

        {"a favourites list that refers to itself",
         [](Start& s) {
             foundation::UserDefaults defaults(s.home + "/Library/Preferences/com.vantroc.Vantroc.plist");
             defaults.setObject(favouritesWithACycle(), KDFavorites::userDefaultsKey());
             ASSERT_TRUE(defaults.synchronize());
         },
         {},
         [](Start& s) {
             // The three good favourites read back, and the stored bytes are not lost.
             EXPECT_EQ(favouriteNames(s.home), (QStringList{"one", "two", "three"}));
             foundation::UserDefaults defaults(s.home + "/Library/Preferences/com.vantroc.Vantroc.plist");
             const QStringList kept = defaults.keptUnreadValues(KDFavorites::userDefaultsKey());
             EXPECT_TRUE(defaults.dataForKey(KDFavorites::userDefaultsKey()) == favouritesWithACycle()
                         || (kept.size() == 1 && defaults.dataForKey(kept.first()) == favouritesWithACycle()));
         }},
    };
    return cases;
}

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedHome : public ::testing::TestWithParam<DamageCase> {};

} // namespace

TEST_P(DamagedHome, TheProgramStartsShowsItsWindowAndEndsCleanlyOnSIGTERM)
{
    const DamageCase& c = GetParam();
    QTemporaryDir tmp;
    Start s;
    s.home = tmp.path() + "/home";
    s.socket = app::InstanceChannel::serverName(s.home);
    ASSERT_TRUE(QDir().mkpath(s.home));
    c.damage(s);
    if (HasFatalFailure())
        return;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", s.home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTROC_VLC_ARGS", "--aout=dummy");
    const QString sink = QStringLiteral("127.0.0.1:%1").arg(discoverySink().localPort());
    for (const char* kind : {"VANTROC_SSDP_DESTINATION", "VANTROC_MDNS_DESTINATION", "VANTROC_NETBIOS_DESTINATION"})
        env.insert(kind, sink);
    s.process.setProcessEnvironment(env);
    s.process.start(VANTROC_BINARY, s.arguments);
    ASSERT_TRUE(s.process.waitForStarted(kWait));

    // Listening comes after the window shows.
    const bool up = QTest::qWaitFor(
        [&] { return s.process.state() != QProcess::Running || ownListenerAnswers(s.socket); }, kWait);
    s.logContains("");
    ASSERT_TRUE(up && s.process.state() == QProcess::Running)
        << "the program did not come up: status " << s.process.exitCode() << "\n" << s.log.toStdString();
    if (c.whileRunning) {
        c.whileRunning(s);
        if (HasFatalFailure()) {
            s.process.kill();
            s.process.waitForFinished(kWait);
            return;
        }
    }

    ASSERT_EQ(::kill(pid_t(s.process.processId()), SIGTERM), 0);
    ASSERT_TRUE(s.process.waitForFinished(kWait));
    s.logContains("");
    EXPECT_EQ(s.process.exitStatus(), QProcess::NormalExit) << s.log.toStdString();
    EXPECT_EQ(s.process.exitCode(), 0) << s.log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(s.socket) || QFileInfo(s.socket).isSymLink()) << "the socket was left behind";
    c.check(s);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedHome, ::testing::ValuesIn(damageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             QString identifier;
                             bool upper = true;
                             for (const QChar ch : name) {
                                 if (!ch.isLetterOrNumber()) {
                                     upper = true;
                                     continue;
                                 }
                                 identifier += upper ? ch.toUpper() : ch;
                                 upper = false;
                             }
                             return identifier.toStdString();
                         });
