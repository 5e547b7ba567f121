// The FFmpeg module closes once no read has used it for its idle time, never
// while a read runs, and the next read opens it again.
#include "platform/library/TagReader.h"

#include "platform/library/MediaFixtures.h"
#include "support/ResidentCode.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace {

bool mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

bool moduleMapped() { return mapped("libvantroc_ffmpeg.so"); }

} // namespace

TEST(TagReaderTest, TheModuleClosesWhenIdleNeverDuringAReadAndOpensAgain)
{
    library::setTagReaderIdleCloseForTesting(100);
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(fixtures::makeSong(song, {"Song A", "The Artist", "The Album", "3/12"}));

    // Libraries the module brings that outlive its close (kept loaded, or
    // pinning themselves), when this process had not loaded them already.
    QList<const char*> leftBehind;
    for (const char* library : {"libsrt", "libgnutls", "libopenmpt", "libcrypto.so"}) {
        if (!mapped(library))
            leftBehind.append(library);
    }
    const qint64 pageKiB = sysconf(_SC_PAGESIZE) / 1024;

    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read == 0 ? "first read" : "read after the close");
        const std::optional<library::FileTags> tags = library::readFileTags(song);
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->title, QStringLiteral("Song A"));
        EXPECT_TRUE(moduleMapped());
        // pixman keeps what it allocates as it loads for the life of the
        // process: unloaded with the module, that would be lost at each close.
        const bool pixman = mapped("libpixman-1.so");
        ASSERT_TRUE(QTest::qWaitFor([] { return !moduleMapped(); }, 10000)) << "closed once idle";
        // (The module's own unmapping comes first in the close: the rest of
        // its libraries go in the moments after.)
        if (pixman) {
            EXPECT_FALSE(QTest::qWaitFor([] { return !mapped("libpixman-1.so"); }, 1000))
                << "pixman stays loaded once the module has loaded it";
        }
        // What stays loaded of the module's libraries keeps none of its code
        // resident past the close (a page where a segment ends part-way).
        for (const char* library : std::as_const(leftBehind)) {
            if (mapped(library)) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return residentcode::kib(library) <= pageKiB; }, 1000))
                    << library << " keeps " << residentcode::kib(library) << " KiB of code resident";
            }
        }
    }

    // A read held in its first callback keeps the module open past the idle
    // time, whatever other reads end meanwhile.
    QFile file(song);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QSemaphore entered;
    QSemaphore go;
    qsizetype at = 0;
    library::InputCallbacks input;
    input.read = [&](unsigned char* buffer, int size) {
        if (at == 0) {
            entered.release();
            go.acquire();
        }
        const int n = int(std::min<qsizetype>(size, bytes.size() - at));
        std::memcpy(buffer, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    };
    input.seekable = false;
    input.seek = [&](qint64, int whence) -> qint64 { return whence == 0x10000 ? bytes.size() : -1; };
    std::optional<library::ContainerTags> held;
    std::thread reader([&] { held = library::readContainerTags(input); });
    const bool readStarted = entered.tryAcquire(1, 10000);
    if (!readStarted) {
        go.release();
        reader.join();
    }
    ASSERT_TRUE(readStarted) << "the held read never reached its input";
    EXPECT_TRUE(library::readFileTags(song));
    EXPECT_FALSE(QTest::qWaitFor([] { return !moduleMapped(); }, 500)) << "open while a read runs";
    go.release();
    reader.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->title, QByteArray("Song A"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !moduleMapped(); }, 10000)) << "closed once that read ended";
    library::setTagReaderIdleCloseForTesting(5000);
}

// Opening the module while another thread loads and unloads a library of its
// own (as the players do with their plug-ins) must never deadlock in the
// system loader.
TEST(TagReaderTest, OpeningTheModuleWhileAnotherThreadLoadsLibrariesNeverDeadlocks)
{
    library::setTagReaderIdleCloseForTesting(1);
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(fixtures::makeSong(song, {"Song A", "The Artist", "The Album", "3/12"}));
    const QByteArray other = QFile::encodeName(testpaths::keepPriority());

    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::thread loader([&] {
        while (!stop) {
            if (void* handle = dlopen(other.constData(), RTLD_NOW | RTLD_LOCAL)) {
                dlclose(handle);
                ++loads;
            }
        }
    });
    for (int cycle = 0; cycle < 30; ++cycle) {
        std::atomic<bool> done{false};
        std::thread reader([&] {
            (void)library::readFileTags(song);
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done.load(); }, 20000)) {
            // Both threads are stuck in the loader: the process cannot end
            // normally any more.
            std::fprintf(stderr, "the module's open deadlocked with another thread's load (cycle %d)\n", cycle);
            std::fflush(stderr);
            std::_Exit(1);
        }
        reader.join();
        ASSERT_TRUE(QTest::qWaitFor([] { return !moduleMapped(); }, 10000)) << "closed once idle";
    }
    stop = true;
    loader.join();
    EXPECT_GT(loads.load(), 0) << "the other library was never loaded";
    library::setTagReaderIdleCloseForTesting(5000);
}
