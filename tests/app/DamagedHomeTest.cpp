// The real program started on homes damaged in one way each, one row per
// damage. Every row runs the same course: the home is damaged, the program
// starts on it (headless, discovery kept on loopback) and must get as far as
// listening for later starts, which it does once its window shows; it is then
// asked to end with SIGTERM and must end with status 0 and without leaving its
// socket. The row then checks what the damage must or must not have done.
// A further damage is one more row: what it does to the home before the
// start, the arguments of the start, and what it checks afterwards.
#include "access/KDCustomServersList.h"
#include "model/KDFavorites.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoTime.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/app/InstanceChannel.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "support/DamagedArchives.h"
#include "support/ForeignListener.h"
#include "support/MediaFixtures.h"
#include "support/TestPaths.h"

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

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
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

// While it lives, the stores of this process read and write `home`, as the
// program does.
class InHome {
public:
    explicit InHome(const QString& home)
        : m_previous(foundation::AppHome::path())
    {
        foundation::AppHome::setPath(home);
        resetStores();
    }
    ~InHome()
    {
        resetStores();
        foundation::AppHome::setPath(m_previous);
    }
    InHome(const InHome&) = delete;
    InHome& operator=(const InHome&) = delete;

private:
    static void resetStores()
    {
        KNPlayedTimeSettings::resetShared();
        KDFavorites::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        security::Keychain::resetShared();
        foundation::UserDefaults::resetStandardUserDefaults();
    }
    QString m_previous;
};

foundation::UserDefaults& preferences()
{
    return foundation::UserDefaults::standardUserDefaults();
}

// The stored played places of the home, read as the program reads them.
KNPlayedTimeSettings::Records playedPlaces(const QString& home)
{
    InHome in(home);
    return KNPlayedTimeSettings::shared().allRecodrs();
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

QStringList namesOf(const QList<KDMediaInfoPtr>& records)
{
    QStringList names;
    for (const KDMediaInfoPtr& info : records)
        names << info->filename();
    return names;
}

// A stored video record.
foundation::CodingPtr film(const char* name, qint32 location = KDMediaLocationDocuments, const QString& serverID = {})
{
    auto info = std::make_shared<KDMediaInfo>();
    info->setType(KDMediaTypeVideo);
    info->setLocation(location);
    info->setServerID(serverID);
    info->setFilename(QString::fromLatin1(name));
    info->setPath(QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".mp4"));
    return info;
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

const QString kPreferences = QStringLiteral("/Library/Preferences/com.vantroc.Vantroc.plist");
const QString kMusicQueue = QStringLiteral("/Library/Application Support/Vantroc.sqlite");
const QString kSessions = QStringLiteral("/Library/Application Support/URLSessions");
const QString kTaskTable = kSessions + QStringLiteral("/com.Halvenmark.Vantroc/tasks.plist");
const QString kPlayedTimesKey = QStringLiteral("KNVideoPlayerTimeSettings");

// The values the home keeps of earlier values of `key` that could not be read.
QList<QByteArray> keptUnreadValues(const QString& home, const QString& key)
{
    foundation::UserDefaults defaults(home + kPreferences);
    QList<QByteArray> kept;
    for (const QString& earlier : defaults.keptUnreadValues(key))
        kept << defaults.dataForKey(earlier);
    return kept;
}

// Stored played places of three films, and the same with an object of an
// unknown class among them.
const QStringList kPlayedFilms {"/one.mkv", "/three.mkv", "/two.mkv"};

QVariantMap threePlayedPlaces()
{
    QVariantMap places;
    for (const QString& path : kPlayedFilms) {
        auto time = std::make_shared<KNVideoTime>();
        time->updateWithTime(30, 600, std::nullopt, std::nullopt, 7.0e8); // the same bytes each time
        places.insert(path, QVariant::fromValue<foundation::CodingPtr>(time));
    }
    return places;
}

QByteArray storedPlaces()
{
    return foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(threePlayedPlaces()));
}

QByteArray unknownAmongPlayedPlaces()
{
    QVariantMap places = threePlayedPlaces();
    places.insert(QStringLiteral("/unknown.mkv"),
                  QVariant::fromValue<foundation::CodingPtr>(std::make_shared<testsupport::UnknownThing>()));
    return foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(places));
}

// Played places stored as `value`, then a film played: the program reads
// them, and stores them again with the film's place at SIGTERM.
std::function<void(Start&)> storePlayedPlacesThenPlayAFilm(QByteArray (*value)())
{
    return [value](Start& s) {
        {
            foundation::UserDefaults defaults(s.home + kPreferences);
            defaults.setObject(value(), kPlayedTimesKey);
            ASSERT_TRUE(defaults.synchronize());
        }
        playAFilm(s);
    };
}

// The places of `kept` films read back beside the film's new one, and the
// damaged value is kept, once, under "<key>.damaged-…".
std::function<void(Start&)> placesStayAndTheValueIsKept(QByteArray (*value)(), const QStringList& kept)
{
    return [value, kept](Start& s) {
        ASSERT_EQ(keptUnreadValues(s.home, kPlayedTimesKey), QList<QByteArray> {value()}) << s.log.toStdString();
        const KNPlayedTimeSettings::Records records = playedPlaces(s.home);
        EXPECT_EQ(records.size(), kept.size() + 1);
        for (const QString& path : kept)
            EXPECT_TRUE(records.contains(path)) << path.toStdString();
    };
}

// Favourites and history entries of a manual server whose stored record
// cannot be decoded; its password is in the keychain.
const QStringList kDamagedServerFilms {"smb film", "ftp film"};

QByteArray damagedServerList()
{
    return testsupport::archivedList({std::make_shared<testsupport::DamagedServer>()});
}

QByteArray damagedServerFilms()
{
    using testsupport::DamagedServer;
    return testsupport::archivedList({film("smb film", KDMediaLocationSMBManual, DamagedServer::uuid()),
                                      film("ftp film", KDMediaLocationFTP, DamagedServer::uuid())});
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
             const QString preferences = s.home + kPreferences;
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
             foundation::UserDefaults defaults(s.home + kPreferences);
             EXPECT_EQ(defaults.stringForKey(QStringLiteral("DamagedHomeMarker")), QStringLiteral("kept"));
         }},

        // The new place is stored, and the unread value is kept aside, not written over.
        {"a played-times value of random bytes, then a video played",
         storePlayedPlacesThenPlayAFilm(randomBytes),
         waitForPlayback,
         placesStayAndTheValueIsKept(randomBytes, {})},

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

        // The played places are read, and written again at SIGTERM, when a
        // film is played. Stored dictionaries sort their keys: "/two.mkv" is last.
        {"played places whose last refers to the list of places, then a video played",
         storePlayedPlacesThenPlayAFilm([] { return testsupport::withLastElementReferringToTheRoot(storedPlaces()); }),
         waitForPlayback,
         placesStayAndTheValueIsKept([] { return testsupport::withLastElementReferringToTheRoot(storedPlaces()); },
                                     {"/one.mkv", "/three.mkv"})},

        {"played places whose last lies past the stored objects, then a video played",
         storePlayedPlacesThenPlayAFilm([] { return testsupport::withLastElementPastTheObjects(storedPlaces()); }),
         waitForPlayback,
         placesStayAndTheValueIsKept([] { return testsupport::withLastElementPastTheObjects(storedPlaces()); },
                                     {"/one.mkv", "/three.mkv"})},

        // Played places are decoded for the classes they may hold only: a
        // class beside those refuses the whole value, which is kept aside.
        {"a played place of an unknown class, then a video played",
         storePlayedPlacesThenPlayAFilm(unknownAmongPlayedPlaces),
         waitForPlayback,
         placesStayAndTheValueIsKept(unknownAmongPlayedPlaces, {})},

        // The program reads favourites and history only on screens it is
        // led to, and its server list where a server is used: a start with
        // them must leave all three as they are.
        {"a manual server record that cannot be decoded",
         [](Start& s) {
             using testsupport::DamagedServer;
             InHome in(s.home);
             preferences().setObject(damagedServerList(), KDCustomServersList::userDefaultsKey());
             preferences().setObject(damagedServerFilms(), KDFavorites::userDefaultsKey());
             preferences().setObject(damagedServerFilms(), KDHistory::userDefaultsKey());
             ASSERT_TRUE(preferences().synchronize());
             ASSERT_TRUE(security::Keychain::shared().setPassword(KDCustomServersList::keychainService(),
                                                                  DamagedServer::uuid(), QStringLiteral("secret")));
         },
         {},
         [](Start& s) {
             const QList<QByteArray> kept = keptUnreadValues(s.home, KDCustomServersList::userDefaultsKey());
             InHome in(s.home);
             // The undecodable record is kept, and not taken for a removed server.
             EXPECT_TRUE(preferences().dataForKey(KDCustomServersList::userDefaultsKey()) == damagedServerList()
                         || kept == QList<QByteArray> {damagedServerList()});
             EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), kDamagedServerFilms);
             EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), kDamagedServerFilms);
             EXPECT_EQ(security::Keychain::shared().password(KDCustomServersList::keychainService(),
                                                             testsupport::DamagedServer::uuid()),
                       QStringLiteral("secret"));
         }},

        // Stores of whole files the program reads as it starts: it starts
        // without them, keeps a copy of each beside it and tells the user.
        // The music queue stays where it is.
        {"a damaged music queue database and download table",
         [](Start& s) {
             for (const QString& file : {kMusicQueue, kTaskTable})
                 ASSERT_TRUE(writeFile(s.home + file, randomBytes()));
         },
         [](Start& s) {
             for (const QString& file : {kMusicQueue, kTaskTable}) {
                 const QByteArray told = "[KDSetAsideAlert] told the user: " + (s.home + file).toUtf8();
                 EXPECT_TRUE(QTest::qWaitFor([&] { return s.logContains(told.constData()); }, kWait))
                     << told.toStdString() << "\n" << s.log.toStdString();
             }
         },
         [](Start& s) {
             for (const QString& file : {kMusicQueue, kTaskTable}) {
                 const QFileInfo info(s.home + file);
                 const QStringList copies =
                     info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
                 ASSERT_EQ(copies.size(), 1) << file.toStdString();
                 EXPECT_EQ(readFile(info.dir().filePath(copies[0])), randomBytes()) << file.toStdString();
             }
             EXPECT_EQ(readFile(s.home + kMusicQueue), randomBytes());
         }},

        // Transfers of smb and ftp addresses end with the program: nothing
        // resumes what they left. A link goes as a link.
        {"partial files left by smb and ftp downloads killed with the program",
         [](Start& s) {
             ASSERT_TRUE(writeFile(s.home + kSessions + "/simple/task-3.part", randomBytes().repeated(4096)));
             ASSERT_TRUE(writeFile(s.home + kSessions + "/subtitles/task-1.part", randomBytes()));
             ASSERT_TRUE(writeFile(s.outside.filePath("theirs.part"), "theirs"));
             ASSERT_TRUE(QFile::link(s.outside.filePath("theirs.part"), s.home + kSessions + "/simple/task-4.part"));
         },
         {},
         [](Start& s) {
             for (const char* session : {"/simple", "/subtitles"}) {
                 const QStringList left = QDir(s.home + kSessions + session)
                                              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                 EXPECT_TRUE(left.isEmpty()) << session << ": " << left.join(QLatin1Char(' ')).toStdString();
             }
             EXPECT_EQ(readFile(s.outside.filePath("theirs.part")), "theirs");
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
    s.process.start(testpaths::binary(), s.arguments);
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
