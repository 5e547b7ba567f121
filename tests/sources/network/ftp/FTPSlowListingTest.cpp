// Slow FTP listings never freeze the window. A server of the test's own drips
// one line every half second without end (far above the stall limit), and:
// the listing runs on the application's own pool, never on Qt's global pool,
// which the main thread waits on when it paints a scaled picture; a listing
// whose list is left is cancelled and the server sees its connections closed,
// so opening and leaving it more times than the pool has threads still starts
// every one; a listing also ends at its overall time limit, or at once when
// cancelled. A watchdog ends the process when the main thread stops answering
// for good, since such a freeze cannot end the test any other way.
#include "sources/network/ftp/FTPTestSupport.h"

#include "access/ftp/KDFTP.h"
#include "access/ftp/KNFTPURL.h"
#include "model/LocalizedCompare.h"
#include "platform/foundation/Dispatch.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/ftp/KDBrowseFTPLoader.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace ftptest;

namespace {

// The window answers within kAnswerLimitMs in the median frame. The freeze this
// guards against is for good (the listings never end); on two cores busy with
// other tests the scheduler alone can keep a ready main thread waiting a few
// hundred milliseconds, and in the sanitizer build, two tests to a core, the
// instrumented painting and the lists' updates (fourteen lists, a line each
// half second) held one ping up to 2.3 s: a single wait is only held to
// kLongestAnswerMs.
constexpr int kAnswerLimitMs = 100;
constexpr int kLongestAnswerMs = 5000;
constexpr int kFrozenMs = 20000;

// Asks the main thread every 10 ms to answer and keeps the longest wait for
// an answer while measuring. Ends the process when no answer came for
// kFrozenMs: a deadlocked main thread would otherwise hang the test forever.
class MainThreadProbe {
public:
    MainThreadProbe()
        : m_thread([state = m_state] { run(state); })
    {
    }
    ~MainThreadProbe()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->stop = true;
        }
        m_state->wake.notify_all();
        m_thread.join();
    }
    void measure(bool on)
    {
        if (on)
            m_state->longest = 0;
        m_state->measuring = on;
    }
    qint64 longestWaitMs() const { return m_state->longest; }

private:
    // Shared with the pings still queued to the main thread.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        QElapsedTimer clock;
        std::atomic<qint64> answered{0};
        std::atomic<bool> pending{false};
        std::atomic<bool> measuring{false};
        std::atomic<qint64> longest{0};
    };

    static void run(const std::shared_ptr<State>& state)
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return state->stop; })) {
            if (!state->pending.exchange(true)) {
                const qint64 sent = state->clock.elapsed();
                foundation::Dispatch::mainAsync([state, sent] {
                    const qint64 now = state->clock.elapsed();
                    if (state->measuring)
                        state->longest = std::max<qint64>(state->longest, now - sent);
                    state->answered = now;
                    state->pending = false;
                });
            }
            if (state->clock.elapsed() - state->answered.load() > kFrozenMs) {
                std::fprintf(stderr, "[FTPSlowListingTest] the main thread has not answered for %d ms: frozen\n",
                             kFrozenMs);
                std::fflush(stderr);
                std::_Exit(EXIT_FAILURE);
            }
        }
    }

    std::shared_ptr<State> m_state = [] {
        auto state = std::make_shared<State>();
        state->clock.start();
        return state;
    }();
    std::thread m_thread;
};

// A window that paints a large picture scaled down, smoothly: Qt's raster
// engine spreads that over its global pool and waits for it.
class PictureWindow : public QWidget {
public:
    PictureWindow()
        : m_picture(960, 720, QImage::Format_ARGB32_Premultiplied)
    {
        m_picture.fill(QColor(30, 120, 160));
        // Large enough that the scaling is spread over threads, small enough
        // that one frame paints well inside the answer limit on a loaded machine.
        resize(480, 360);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_picture);
    }

private:
    QImage m_picture;
};

class FTPSlowListingTest : public FTPFixture {
protected:
    static QWidget* openList(const QString& uuid)
    {
        return KDBrowseFTPCommand::commandWithServerUuid(uuid, QString())->controllerWithFrame(QRectF(0, 0, 320, 480));
    }
};

TEST_F(FTPSlowListingTest, ListsLeftMoreOftenThanThePoolHasThreadsNeverFreezeTheWindow)
{
    DrippingFtpServer server;
    ASSERT_TRUE(server.start());
    const QString uuid = addServer(server);
    MainThreadProbe probe;
    PictureWindow window;
    const int threads = foundation::Dispatch::pool()->maxThreadCount();

    // Opened, dripping, left: each listing gets a pool thread of its own only
    // because the ones before it gave theirs back when their list was left.
    const int visits = threads + 2;
    for (int i = 0; i < visits; ++i) {
        QWidget* list = openList(uuid);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.listingsStarted() == i + 1; }, 10000))
            << "listing " << i << " of " << visits << " never started";
        delete list;
    }
    EXPECT_TRUE(allClosed(server)) << server.openDataConnections() << " data and " << server.openControlConnections()
                                   << " control connections left open";

    // More dripping listings at once than the pool has threads, while the
    // window paints: the main thread still answers at once.
    QList<QWidget*> lists;
    for (int i = 0; i < threads + 2; ++i)
        lists.append(openList(uuid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.listingsStarted() == visits + threads; }, 20000))
        << server.listingsStarted() - visits << " of " << threads << " listings started";
    probe.measure(true);
    std::vector<qint64> frames;
    for (int frame = 0; frame < 20; ++frame) {
        QElapsedTimer painting;
        painting.start();
        const QPixmap shown = window.grab();
        frames.push_back(painting.elapsed());
        EXPECT_LT(frames.back(), kLongestAnswerMs) << "frame " << frame;
        EXPECT_FALSE(shown.isNull());
        QTest::qWait(10);
    }
    probe.measure(false);
    std::sort(frames.begin(), frames.end());
    EXPECT_LT(frames[frames.size() / 2], kAnswerLimitMs) << "the median frame";
    EXPECT_LT(probe.longestWaitMs(), kLongestAnswerMs);
    // Last opened first: the two waiting for a thread are left before a
    // running listing, left, gives its thread to one of them.
    for (auto it = lists.crbegin(); it != lists.crend(); ++it)
        delete *it;
    EXPECT_TRUE(allClosed(server)) << server.openDataConnections() << " data and " << server.openControlConnections()
                                   << " control connections left open";
    // The two that waited for a thread were left before they began: once
    // the pool has run every piece of work it was given, theirs among them,
    // no further listing has started.
    EXPECT_TRUE(QTest::qWaitFor([] { return foundation::Dispatch::pool()->activeThreadCount() == 0; }, 20000))
        << foundation::Dispatch::pool()->activeThreadCount() << " pool threads still busy";
    EXPECT_EQ(server.listingsStarted(), visits + threads);
}

// A listing ends by itself at its overall time limit, or within about a
// second once cancelled, however steadily the server sends; either way its
// connections are closed.
TEST_F(FTPSlowListingTest, NeverEndingListingEndsAtTheTimeLimitOrWhenCancelled)
{
    struct Case {
        const char* name;
        int limitSeconds;
        int cancelAfterMs; // -1: never
        int code;
    };
    const Case cases[] = {
        {"time limit", 2, -1, KNFTPError::TimedOut},
        {"cancelled", 60, 1000, KNFTPError::Cancelled},
    };
    const int savedLimit = KDFTP::listTimeLimit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrippingFtpServer server;
        ASSERT_TRUE(server.start());
        KDFTP::setListTimeLimit(c.limitSeconds);
        const QUrl address = KNFTPURL::initWithHost(server.hostField(), QString(), QString(), QString(), QString())->url();
        std::atomic<bool> cancelled{false};
        std::atomic<bool> done{false};
        std::optional<QList<KDACFTPEntryPtr>> entries;
        KNFTPError error;
        QElapsedTimer elapsed;
        elapsed.start();
        std::thread lister([&] {
            entries = KDFTP::list(address, KNFTPCredentials(), &error, &cancelled);
            done = true;
        });
        if (c.cancelAfterMs >= 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.listingsStarted() == 1; }, 10000));
            QTest::qWait(c.cancelAfterMs);
            cancelled = true;
        }
        const bool ended = QTest::qWaitFor([&] { return done.load(); }, 15000);
        if (!ended)
            cancelled = true; // so that the thread can be joined
        lister.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(server.listingsStarted(), 1);
        EXPECT_FALSE(entries.has_value());
        EXPECT_EQ(error.code, c.code) << error.message.toStdString();
        EXPECT_EQ(error.limit, c.cancelAfterMs < 0 ? KNFTPError::TimeLimit : KNFTPError::NoLimit);
        if (c.cancelAfterMs < 0) {
            EXPECT_GE(elapsed.elapsed(), c.limitSeconds * 1000 - 100);
        }
        EXPECT_TRUE(allClosed(server)) << server.openDataConnections() << " data and "
                                       << server.openControlConnections() << " control connections left open";
    }
    KDFTP::setListTimeLimit(savedLimit);
}

// The entries of a listing are handed over as their lines arrive, each with
// its collation key, while the server is still sending: what a browse makes
// of them is made during the transfer rather than after it.
TEST_F(FTPSlowListingTest, EntriesAreHandedOverWhileTheListingIsStillComing)
{
    DrippingFtpServer server(20);
    ASSERT_TRUE(server.start());
    const QUrl address = KNFTPURL::initWithHost(server.hostField(), QString(), QString(), QString(), QString())->url();
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    std::atomic<int> arrived{0};
    std::atomic<int> withoutKey{0};
    std::mutex namesMutex;
    QStringList names;
    std::optional<QList<KDACFTPEntryPtr>> entries;
    KNFTPError error;
    std::thread lister([&] {
        entries = KDFTP::list(address, KNFTPCredentials(), &error, &cancelled, [&](const KDACFTPEntryPtr& entry) {
            if (!entry->nameSortKey() || entry->nameSortKey()->text() != entry->name())
                ++withoutKey;
            std::lock_guard<std::mutex> lock(namesMutex);
            names.append(entry->name());
            ++arrived;
        });
        done = true;
    });
    const bool cameEarly = QTest::qWaitFor([&] { return arrived.load() >= 3 || done.load(); }, 10000);
    const bool stillListing = !done.load();
    cancelled = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 15000));
    lister.join();
    ASSERT_TRUE(cameEarly);
    EXPECT_TRUE(stillListing);
    EXPECT_EQ(withoutKey.load(), 0);
    std::lock_guard<std::mutex> lock(namesMutex);
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.mid(0, 3), (QStringList{"clip000001.mkv", "clip000002.mkv", "clip000003.mkv"}));
    EXPECT_FALSE(entries.has_value());
    EXPECT_EQ(error.code, KNFTPError::Cancelled) << error.message.toStdString();
    EXPECT_TRUE(allClosed(server));
}

// A browse given up at the listing's time limit says so, not that the server
// did not answer: it answered all along.
TEST_F(FTPSlowListingTest, ABrowseGivenUpAtTheTimeLimitSaysTheListingTookTooLong)
{
    const int savedLimit = KDFTP::listTimeLimit();
    struct LimitAtEnd {
        int seconds;
        ~LimitAtEnd() { KDFTP::setListTimeLimit(seconds); }
    } limitAtEnd{savedLimit};
    KDFTP::setListTimeLimit(2);
    DrippingFtpServer server;
    ASSERT_TRUE(server.start());
    RecordingList list;
    list.attach(KDBrowseFTPLoader::loaderWithServerUuid(addServer(server), QString()));
    ASSERT_TRUE(list.waitFinished());
    EXPECT_EQ(list.current->result(), KDLoaderResultError);
    EXPECT_EQ(list.current->errorText().toStdString(), "The listing took too long");
    EXPECT_TRUE(allClosed(server));
}

} // namespace
