// Listing and browsing FTP folders against real servers (pyftpdlib, vsftpd):
// the order of rows, hidden entries, links to folders, UTF-8 and Latin-1
// names, videos paired with their subtitles, credentials kept out of every
// stored string, the reason a failed browse shows (a refused log-on, a server
// that did not answer), and the failures (refused login, missing folder, a cut-off
// or unreadable listing, one past its limits, an endless one) next to the
// long listings that must arrive whole.
#include "sources/network/ftp/FTPTestSupport.h"

#include "access/ftp/KDFTP.h"
#include "access/ftp/KNFTPFile.h"
#include "access/ftp/KNFTPURL.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDInfoLabel.h"
#include "library/KDDownloadAllCommand.h"
#include "model/KDMediaInfo.h"
#include "model/KNVideoID.h"
#include "model/LocalizedCompare.h"
#include "platform/foundation/KeyedArchiver.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/ftp/KDBrowseFTPLoader.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <fcntl.h>
#include <unistd.h>

using namespace ftptest;
using testservers::FtpServer;

namespace {

QUrl folderAddress(const FtpServer& server, const QString& folder = QString())
{
    return KNFTPURL::initWithHost(server.hostField(), QString(), QString(), folder, QString())->url();
}

KNFTPCredentials userLogin()
{
    return KNFTPCredentials{FtpServer::user(), FtpServer::password()};
}

QStringList names(const QList<KDACFTPEntryPtr>& entries)
{
    QStringList out;
    for (const auto& entry : entries)
        out << entry->name();
    return out;
}

class FTPBrowseTest : public FTPFixture {};

TEST_F(FTPBrowseTest, RowsComeInFolderThenNameOrderWithVideosPairedAndNoCredentials)
{
    FtpServer server;
    for (const char* name : {"b", "a10", "a9", ".hidden", "clip.srt", "notes.txt", "song.mp3", "photo.jpg"})
        ASSERT_TRUE(server.writeFile(QString::fromLatin1(name), "x"));
    ASSERT_TRUE(server.writeFile(QStringLiteral("clip.mp4"), QByteArray(1234, 'v')));
    ASSERT_TRUE(QDir(server.root()).mkpath(QStringLiteral("z")));
    ASSERT_TRUE(QDir(server.root()).mkpath(QStringLiteral("A")));
    ASSERT_TRUE(QDir(server.root()).mkpath(QStringLiteral(".git")));
    ASSERT_TRUE(QFile::link(QStringLiteral("z"), QDir(server.root()).filePath(QStringLiteral("linked"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("b"), QDir(server.root()).filePath(QStringLiteral("to-file"))));
    ASSERT_TRUE(server.start());
    const QString uuid = addServer(server, true);

    RecordingList list;
    list.attach(KDBrowseFTPLoader::loaderWithServerUuid(uuid, QString()));
    ASSERT_TRUE(list.waitFinished());
    ASSERT_EQ(list.current->result(), KDLoaderResultDone);
    EXPECT_EQ(list.batches, 1);
    EXPECT_EQ(list.names(), (QStringList{"A", "linked", "z", "a9", "a10", "b", "clip.mp4", "clip.srt", "notes.txt",
                                         "photo.jpg", "song.mp3", "to-file"}));

    QHash<QString, KDListViewElementPtr> rows;
    for (const auto& row : list.rows)
        rows.insert(row->name(), row);

    // Folders, and a link to one, open the next column at their path.
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("linked")}) {
        auto command = std::dynamic_pointer_cast<KDBrowseFTPCommand>(rows[name]->command());
        ASSERT_TRUE(command) << name.toStdString();
        EXPECT_EQ(command->serverUuid(), uuid);
        EXPECT_EQ(command->folder(), name);
        EXPECT_EQ(rows[name]->mediaInfo()->type(), KDMediaTypeFolder);
        EXPECT_EQ(rows[name]->mediaInfo()->location(), KDMediaLocationFTP);
    }
    EXPECT_FALSE(rows["to-file"]->command());

    const KDMediaInfoPtr video = rows["clip.mp4"]->mediaInfo();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->type(), KDMediaTypeVideo);
    EXPECT_FALSE(video->native());
    EXPECT_EQ(video->serverID(), uuid);
    const QString address = QStringLiteral("ftp://%1/clip.mp4").arg(server.hostField());
    EXPECT_EQ(video->url()->string(), address);
    ASSERT_TRUE(video->videoID());
    EXPECT_EQ(video->videoID()->pathID(), address);
    ASSERT_EQ(video->subtitles().size(), 1);
    EXPECT_EQ(video->subtitles().first()->string(), QStringLiteral("ftp://%1/clip.srt").arg(server.hostField()));
    // The subtitle keeps its own plain row.
    EXPECT_FALSE(rows["clip.srt"]->mediaInfo());
    EXPECT_EQ(rows["clip.srt"]->icon(), QStringLiteral("%icons%/file.png"));
    EXPECT_EQ(rows["song.mp3"]->mediaInfo()->type(), KDMediaTypeMusic);
    EXPECT_TRUE(rows["song.mp3"]->mediaInfo()->loadMetadata());
    EXPECT_EQ(rows["photo.jpg"]->mediaInfo()->type(), KDMediaTypeImage);
    EXPECT_EQ(rows["photo.jpg"]->mediaInfo()->mime(), QStringLiteral("image/jpeg"));

    // Playable rows download themselves or the whole folder, named by the host at the top.
    const auto extraNames = [](const KDListViewElementPtr& row) {
        QStringList names;
        for (const KDCommandPtr& command : row->extraCommands())
            names << command->name();
        return names;
    };
    for (const char* name : {"clip.mp4", "photo.jpg"})
        EXPECT_EQ(extraNames(rows[name]), (QStringList{"Add to Favorites", "Download", "Download All"})) << name;
    EXPECT_EQ(extraNames(rows["song.mp3"]).mid(3), (QStringList{"Add to Favorites", "Download", "Download All"}));
    const auto downloadAll = std::dynamic_pointer_cast<KDDownloadAllCommand>(rows["clip.mp4"]->extraCommands().last());
    ASSERT_TRUE(downloadAll);
    EXPECT_EQ(downloadAll->folderName(), server.hostField()); // the server's host as stored
    EXPECT_EQ(extraNames(rows["A"]), QStringList{"Add to Favorites"});

    for (const auto& row : list.rows) {
        if (const KDMediaInfoPtr media = row->mediaInfo(); media && media->url()) {
            EXPECT_FALSE(media->url()->string().contains(FtpServer::user()));
            EXPECT_FALSE(media->url()->string().contains(QStringLiteral("ss w")));
        }
    }

    // The stored record holds no credentials.
    const QByteArray stored = foundation::KeyedArchiver::archivedDataWithRootObject(foundation::CodingPtr(video));
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(FtpServer::password().toUtf8()));
    EXPECT_FALSE(stored.contains(FtpServer::user().toUtf8()));
}

TEST_F(FTPBrowseTest, AFolderBelowTheTopListsItsOwnEntriesAndAMissingOneFails)
{
    FtpServer server;
    ASSERT_TRUE(server.writeFile(QStringLiteral("Films/2024/one.mkv"), "1"));
    ASSERT_TRUE(server.start());
    const QString uuid = addServer(server, false);

    RecordingList list;
    list.attach(KDBrowseFTPLoader::loaderWithServerUuid(uuid, QStringLiteral("Films/2024")));
    ASSERT_TRUE(list.waitFinished());
    ASSERT_EQ(list.current->result(), KDLoaderResultDone);
    ASSERT_EQ(list.names(), QStringList{"one.mkv"});
    EXPECT_EQ(list.rows.first()->mediaInfo()->url()->string(),
              QStringLiteral("ftp://%1/Films/2024/one.mkv").arg(server.hostField()));
    EXPECT_EQ(list.rows.first()->mediaInfo()->path(), QStringLiteral("Films/2024"));
    const auto downloadAll = std::dynamic_pointer_cast<KDDownloadAllCommand>(list.rows.first()->extraCommands().last());
    ASSERT_TRUE(downloadAll);
    EXPECT_EQ(downloadAll->folderName(), QStringLiteral("2024"));

    RecordingList missing;
    missing.attach(KDBrowseFTPLoader::loaderWithServerUuid(uuid, QStringLiteral("Nothing here")));
    ASSERT_TRUE(missing.waitFinished());
    EXPECT_EQ(missing.current->result(), KDLoaderResultError);
    EXPECT_TRUE(missing.current->errorText().isNull());
    EXPECT_TRUE(missing.rows.isEmpty());

    // A server removed meanwhile lists nothing.
    RecordingList gone;
    gone.attach(KDBrowseFTPLoader::loaderWithServerUuid(QStringLiteral("no-such-uuid"), QString()));
    EXPECT_EQ(gone.current->result(), KDLoaderResultError);
}

// A browse that fails says why on the error row when the failure tells it: a
// refused log-on reads differently from a server that stopped answering or is
// gone; a missing folder keeps the plain "Error".
TEST_F(FTPBrowseTest, AFailedBrowseNamesARefusedLogOnOrAServerThatDidNotAnswer)
{
    const int savedStall = KDFTP::stallTimeout();
    struct StallAtEnd {
        int seconds;
        ~StallAtEnd() { KDFTP::setStallTimeout(seconds); }
    } stallAtEnd{savedStall};
    // Above pyftpdlib's 3 s delay of a refused log-on, which must not read as a stall.
    KDFTP::setStallTimeout(5);
    enum class Server { Running, Paused, Killed };
    struct Case {
        const char* what;
        QString password;
        QString folder;
        Server server;
        QString shown; // the error row's text
    };
    const QList<Case> cases{
        {"wrong password", QStringLiteral("wrong"), QString(), Server::Running,
         QStringLiteral("Error (The user name or password was refused)")},
        {"missing folder", FtpServer::password(), QStringLiteral("Nothing here"), Server::Running,
         QStringLiteral("Error")},
        {"server stopped answering", FtpServer::password(), QString(), Server::Paused,
         QStringLiteral("Error (The server did not answer)")},
        {"server gone", FtpServer::password(), QString(), Server::Killed,
         QStringLiteral("Error (The server did not answer)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServer server;
        ASSERT_TRUE(server.writeFile(QStringLiteral("one.mkv"), "1"));
        ASSERT_TRUE(server.start());
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, server.hostField(),
                                                        QStringLiteral("Test"), FtpServer::user(), c.password);
        const QString uuid = KDCustomServersList::shared().servers().constLast()->uuid();
        if (c.server == Server::Paused)
            server.pause();
        if (c.server == Server::Killed)
            server.kill();

        RecordingList list;
        list.attach(KDBrowseFTPLoader::loaderWithServerUuid(uuid, c.folder));
        ASSERT_TRUE(list.waitFinished());
        EXPECT_EQ(list.current->result(), KDLoaderResultError);
        EXPECT_TRUE(list.rows.isEmpty());
        KDDefaultCell cell;
        cell.showError(list.current->errorText());
        EXPECT_EQ(cell.label()->text(), c.shown);
        if (c.server == Server::Paused)
            server.resume();
    }
}

TEST_F(FTPBrowseTest, UTF8NamesReadAsUTF8AndOtherBytesKeepTheMacRomanReadingAndStayReachable)
{
    FtpServer server(FtpServer::Kind::Vsftpd);
    ASSERT_TRUE(server.writeFile(QStringLiteral(u"\u00fcber caf\u00e9.mp4"), "utf8"));
    {
        const QByteArray latin1 = QFile::encodeName(server.root()) + "/caf\xe9.txt";
        const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "latin", 5), 5);
        ::close(fd);
    }
    ASSERT_TRUE(server.start());

    KNFTPError error;
    const auto entries = KDFTP::list(folderAddress(server), KNFTPCredentials(), &error);
    ASSERT_TRUE(entries) << error.message.toStdString();
    EXPECT_EQ(names(*entries), (QStringList{QStringLiteral(u"caf\u00c8.txt"), QStringLiteral(u"\u00fcber caf\u00e9.mp4")}));

    // The rows address each file by the bytes the server listed.
    const QString uuid = addServer(server, false);
    const auto rows = KDBrowseFTPLoader::rowsForEntries(*entries, uuid, server.hostField(), QString());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->mediaInfo()->url()->string(),
              QStringLiteral("ftp://%1/%C3%BCber%20caf%C3%A9.mp4").arg(server.hostField()));
    // The Latin-1 name is a plain row; its address still reaches the file.
    auto latin = KNFTPURL::initWithString(QStringLiteral("ftp://%1/caf%E9.txt").arg(server.hostField()));
    KNFTPFile file(latin->url(), QString(), KNFTPFile::Options());
    EXPECT_EQ(file.read(100).value_or(QByteArray()), QByteArray("latin"));
}

struct FailureCase {
    const char* what;
    const char* folder;      // below the root
    QByteArray rawListing;   // served as the folder's listing when not null
    bool wrongPassword;
    int expectedEntries;     // -1: the listing fails
    const char* errorDomain;
    int errorCode;
};

TEST_F(FTPBrowseTest, FailuresAreReportedAndLongListingsArriveWhole)
{
    QByteArray fifty;
    for (int i = 0; i < 50000; ++i)
        fifty += "-rw-r--r--   1 owner    group        " + QByteArray::number(i) + " Jan  1  2020 file " +
                 QByteArray::number(i) + ".txt\r\n";
    const QByteArray cut = "-rw-r--r-- 1 u g 1 Jan 1 10:00 one\r\n-rw-r--r-- 1 u g 1 Jan 1 10:00 two\r\n-rw-r--r-- 1 u";
    const QByteArray binary("-rw-r--r-- 1 u g 1 Jan 1 10:00 one\r\n\0\0\0\n", 40);
    const FailureCase cases[] = {
        {"refused login", "", {}, true, -1, "KDFTPTransfer", KNFTPError::LoginDenied},
        {"missing folder", "missing", {}, false, -1, "KDFTPTransfer", KNFTPError::NotFound},
        {"cut-off listing", "cut", cut, false, 2, "", 0},
        {"unreadable listing", "binary", binary, false, -1, "KDFTP", 0},
        {"50,000 lines", "fifty", fifty, false, 50000, "", 0},
        {"empty listing", "empty", QByteArray(""), false, 0, "", 0},
    };
    FtpServer server;
    for (const FailureCase& c : cases) {
        if (!c.rawListing.isNull()) {
            ASSERT_TRUE(server.writeFile(QString::fromLatin1(c.folder) + QStringLiteral("/.rawlist"), c.rawListing));
        }
    }
    ASSERT_TRUE(server.start());

    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        KNFTPCredentials login = userLogin();
        if (c.wrongPassword)
            login.password = QStringLiteral("wrong");
        KNFTPError error;
        const auto entries = KDFTP::list(folderAddress(server, QString::fromLatin1(c.folder)), login, &error);
        if (c.expectedEntries < 0) {
            EXPECT_FALSE(entries);
            EXPECT_EQ(error.domain, QString::fromLatin1(c.errorDomain));
            EXPECT_EQ(error.code, c.errorCode);
            EXPECT_FALSE(error.message.contains(QStringLiteral("wrong")));
        } else {
            ASSERT_TRUE(entries) << error.message.toStdString();
            EXPECT_EQ(entries->size(), c.expectedEntries);
        }
    }
}

// A listing is given up as soon as it passes its byte or entry limit and
// fails like an unreadable one; a server whose listing never ends (the
// default limits included) fails the browse instead of filling the memory.
TEST_F(FTPBrowseTest, AListingPastItsLimitsFailsAndAnEndlessOneEnds)
{
    const QByteArray line = "-rw-r--r--   1 owner    group        1 Jan  1  2020 same.txt\r\n";
    const QByteArray thousand = line.repeated(1000);
    FtpServer server;
    ASSERT_TRUE(server.writeFile(QStringLiteral("endless/.endlesslist"), line.repeated(256)));
    ASSERT_TRUE(server.writeFile(QStringLiteral("thousand/.rawlist"), thousand));
    ASSERT_TRUE(server.start());
    struct DefaultLimitsAtEnd {
        ~DefaultLimitsAtEnd() { KDFTP::setListingLimits(0, 0); }
    } defaultLimitsAtEnd;

    struct Case {
        const char* what;
        const char* folder;
        qint64 bytes;   // 0: the default
        qint64 entries; // 0: the default
        int expectedEntries; // -1: the listing fails
    };
    const Case cases[] = {
        {"endless, default limits", "endless", 0, 0, -1},
        {"endless, entry limit", "endless", 0, 5000, -1},
        {"at the entry limit", "thousand", 0, 1000, 1000},
        {"one entry past the limit", "thousand", 0, 999, -1},
        {"at the byte limit", "thousand", thousand.size(), 0, 1000},
        {"past the byte limit", "thousand", thousand.size() / 2, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KDFTP::setListingLimits(c.bytes, c.entries);
        KNFTPError error;
        const auto entries = KDFTP::list(folderAddress(server, QString::fromLatin1(c.folder)), KNFTPCredentials(), &error);
        if (c.expectedEntries < 0) {
            EXPECT_FALSE(entries);
            EXPECT_EQ(error.domain, QStringLiteral("KDFTP"));
            EXPECT_EQ(error.code, 0);
            EXPECT_EQ(error.limit, KNFTPError::SizeLimit);
        } else {
            ASSERT_TRUE(entries) << error.message.toStdString();
            EXPECT_EQ(entries->size(), c.expectedEntries);
        }
    }

    // The browse of an endless folder ends in the error state, and says why.
    KDFTP::setListingLimits(1024 * 1024, 0);
    RecordingList list;
    list.attach(KDBrowseFTPLoader::loaderWithServerUuid(addServer(server, false), QStringLiteral("endless")));
    ASSERT_TRUE(list.waitFinished());
    EXPECT_EQ(list.current->result(), KDLoaderResultError);
    EXPECT_TRUE(list.rows.isEmpty());
    KDDefaultCell cell;
    cell.showError(list.current->errorText());
    EXPECT_EQ(cell.label()->text().toStdString(), "Error (The folder's listing is too long)");
}

TEST_F(FTPBrowseTest, AFolderOfTenThousandFilesListsEveryOneInOrder)
{
    FtpServer server;
    const QString folder = QDir(server.root()).filePath(QStringLiteral("many"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 10000; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("f%1.txt").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(server.start());
    const auto entries = KDFTP::list(folderAddress(server, QStringLiteral("many")), KNFTPCredentials());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 10000);
    EXPECT_EQ(entries->at(0)->name(), QStringLiteral("f0.txt"));
    EXPECT_EQ(entries->at(9)->name(), QStringLiteral("f9.txt"));
    EXPECT_EQ(entries->at(10)->name(), QStringLiteral("f10.txt"));
    EXPECT_EQ(entries->last()->name(), QStringLiteral("f9999.txt"));
}

// The collation keys that ordered a listing go along with its entries into
// their rows, so the list sorts by them without making them again.
TEST_F(FTPBrowseTest, TheKeysThatOrderedAListingTravelWithItsRows)
{
    FtpServer server;
    for (const char* name : {"b.mp4", "A.txt", "a10.mp3", "\xc3\xa9t\xc3\xa9.jpg"})
        ASSERT_TRUE(server.writeFile(QString::fromUtf8(name), "x"));
    ASSERT_TRUE(QDir(server.root()).mkpath(QStringLiteral("Z")));
    ASSERT_TRUE(server.start());
    const auto entries = KDFTP::list(folderAddress(server), KNFTPCredentials());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 5);
    const QString uuid = addServer(server, false);
    const auto rows = KDBrowseFTPLoader::rowsForEntries(*entries, uuid, server.hostField(), QString());
    ASSERT_EQ(rows.size(), entries->size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto& key = entries->at(i)->nameSortKey();
        ASSERT_TRUE(key) << i;
        EXPECT_EQ(key->text(), entries->at(i)->name());
        EXPECT_EQ(rows[i]->nameSortKey(), key);
        if (i > 1) { // after the folder, the files in key order
            EXPECT_LT(entries->at(i - 1)->nameSortKey()->compare(*key), 0) << i;
        }
    }
}

// A file's address made for a row is the one its own string reads back as,
// for every printable ASCII character and some beyond, below the top folder
// and below another, on hosts with a port, an IPv6 literal, a path prefix or
// a name beyond ASCII; a name whose address could not be read back gets none.
TEST(FTPFileAddressTest, AFilesAddressReadsBackAsItself)
{
    QStringList names{QStringLiteral(u"caf\u00e9 \u65e5\u672c.mkv"), QStringLiteral(u"\U0001F600.mp4"),
                      QStringLiteral("%41%zz.avi"), QStringLiteral("a/b.mp4"), QStringLiteral("/lead.mp4")};
    for (char16_t c = 0x20; c < 0x7f; ++c)
        names << QStringLiteral("x") + QChar(c) + QStringLiteral("y.mp4");
    for (const char* host : {"127.0.0.1:2121", "[::1]:21", "Server.Example/pre fix", "h\xc3\xb6st.example"}) {
        for (const QString& folder : {QString(), QStringLiteral(u"m\u00fcsic/50% #1?")}) {
            const KNFTPURL::FolderAddresses addresses(QString::fromUtf8(host), folder);
            for (const QString& name : std::as_const(names)) {
                SCOPED_TRACE((QString::fromUtf8(host) + u'|' + folder + u'|' + name).toStdString());
                const auto made = addresses.file(name);
                // QUrl leaves brackets in a path, where a stored address may not hold them.
                if (name.contains(u'[') || name.contains(u']')) {
                    EXPECT_FALSE(made);
                    continue;
                }
                ASSERT_TRUE(made);
                EXPECT_EQ(made->string(), made->url().toString(QUrl::FullyEncoded));
                const auto read = KNFTPURL::initWithString(made->string());
                ASSERT_TRUE(read) << made->string().toStdString();
                EXPECT_EQ(read->string(), made->string());
                EXPECT_EQ(read->url(), made->url());
                EXPECT_EQ(read->url().path(), made->url().path());
                EXPECT_EQ(read->url().toString(QUrl::FullyEncoded), made->url().toString(QUrl::FullyEncoded));
            }
        }
    }
}

} // namespace
