// The atomic save every stored file goes through. Behaviours: on a full disk
// (a small tmpfs the test fills) the old file stays byte for byte, the cause
// is reported and no temporary file is left, for every kind of file, whether
// nothing or only part of the new contents fits; a failure is logged once until a write to
// that path succeeds again; stored files and caches are the owner's alone
// whatever the umask, an export keeps the mode of the file it replaces; a
// link is written through and stays a link; parts make one file.
#include "platform/foundation/AtomicFile.h"

#include "support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using foundation::AtomicFile;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writePlain(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

struct Umask {
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

// Counts the lines Qt logging receives that contain a text.
class LogCount {
public:
    explicit LogCount(const char* text)
    {
        s_text = QString::fromLatin1(text);
        s_count = 0;
        m_previous = qInstallMessageHandler(&LogCount::handler);
    }
    ~LogCount() { qInstallMessageHandler(m_previous); }
    int count() const { return s_count; }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (msg.contains(s_text))
            ++s_count;
    }
    static inline QString s_text;
    static inline int s_count = 0;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST(AtomicFile, OnAFullDiskTheOldFileStaysByteForByte)
{
    const struct {
        const char* name;
        AtomicFile::Kind kind;
        qsizetype size;
        qint64 free; // what the disk still takes
    } cases[] = {
        {"stored, one page", AtomicFile::Kind::Stored, 600, 0},
        {"stored, more than is free", AtomicFile::Kind::Stored, 300 * 1024, 64 * 1024},
        {"cache", AtomicFile::Kind::Cache, 600, 0},
        {"export", AtomicFile::Kind::Export, 600, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FullDisk disk;
        VT_SKIP_WITHOUT_FULL_DISK(disk);
        const QString path = disk.path("state.plist");
        const QByteArray old = "the earlier contents\n" + QByteArray(5000, 'o');
        ASSERT_TRUE(writePlain(path, old));
        ASSERT_TRUE(disk.fill(c.free));

        const QByteArray next(c.size, 'n');
        QString error;
        EXPECT_FALSE(AtomicFile::write(path, next, "[Test]", c.kind, &error));
        EXPECT_EQ(error, QStringLiteral("No space left on device"));
        EXPECT_EQ(readAll(path), old);
        EXPECT_EQ(entries(disk.path()), (QStringList{".filler", "state.plist"})) << "a temporary file is left";

        // With room again the same write goes through.
        disk.release();
        EXPECT_TRUE(AtomicFile::write(path, next, "[Test]", c.kind, &error)) << error.toStdString();
        EXPECT_EQ(readAll(path), next);
    }
}

TEST(AtomicFile, AFailureIsLoggedOnceUntilAWriteSucceeds)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    const QString path = disk.path("secrets.json");
    ASSERT_TRUE(writePlain(path, "{}"));
    ASSERT_TRUE(disk.fill());

    LogCount log("[Test] Cannot write");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(AtomicFile::write(path, QByteArray(100, 'x'), "[Test]"));
    EXPECT_EQ(log.count(), 1);

    disk.release();
    EXPECT_TRUE(AtomicFile::write(path, QByteArray(100, 'x'), "[Test]"));
    ASSERT_TRUE(disk.fill());
    EXPECT_FALSE(AtomicFile::write(path, QByteArray(100, 'y'), "[Test]"));
    EXPECT_EQ(log.count(), 2) << "the failure after a success is logged again";
}

TEST(AtomicFile, StoredFilesAreTheOwnersAloneAndExportsKeepTheirMode)
{
    QTemporaryDir dir;
    const Umask open(0);
    const struct {
        const char* name;
        AtomicFile::Kind kind;
        int existingMode; // -1: a new file
        int expected;
    } cases[] = {
        {"a new stored file", AtomicFile::Kind::Stored, -1, 0600},
        {"a stored file open to others", AtomicFile::Kind::Stored, 0644, 0600},
        {"a new cache entry", AtomicFile::Kind::Cache, -1, 0600},
        {"an export over a file of the user's", AtomicFile::Kind::Export, 0640, 0640},
        {"a new export", AtomicFile::Kind::Export, -1, 0666}, // the umask (0 here) decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.existingMode >= 0) {
            ASSERT_TRUE(writePlain(path, "old"));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.existingMode)), 0);
        }
        ASSERT_TRUE(AtomicFile::write(path, QByteArray("new"), "[Test]", c.kind));
        EXPECT_EQ(readAll(path), QByteArray("new"));
        EXPECT_EQ(modeOf(path), c.expected);
    }
}

TEST(AtomicFile, ALinkIsWrittenThroughAndPartsMakeOneFile)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("elsewhere/real.plist");
    const QString link = dir.filePath("link.plist");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    ASSERT_TRUE(writePlain(real, "old"));
    ASSERT_TRUE(QFile::link(real, link));

    ASSERT_TRUE(AtomicFile::write(link, {QByteArrayView("head|"), QByteArrayView(), QByteArrayView("body")}, "[Test]"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(real), QByteArray("head|body"));
    EXPECT_EQ(entries(dir.filePath("elsewhere")), QStringList{"real.plist"});
}

TEST(AtomicFile, AMissingFolderFailsAndNamesTheCause)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(AtomicFile::write(dir.filePath("missing/file"), QByteArray("x"), "[Test]",
                                   AtomicFile::Kind::Stored, &error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
}
