#include "browser/KDGroupedLoader.h"
#include "browser/KDPlainLoader.h"
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

KDListViewElementPtr row(const QString& name)
{
    return KDListViewElement::elementWithName(name, QStringLiteral("%icons%/music.png"), nullptr,
                                              QStringLiteral("KDDefaultCell"), nullptr);
}

QList<KDListViewElementPtr> rows(const QStringList& names)
{
    QList<KDListViewElementPtr> out;
    for (const QString& name : names)
        out.append(row(name));
    return out;
}

// Spins the main event loop until `done` holds (or a generous limit passes,
// so a broken hand-off fails the test instead of hanging it).
template <class Pred>
bool spinUntil(Pred done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void drainMainQueue()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A loader whose reports the test drives, through the base helpers.
class ScriptedLoader : public KDPlainLoader {
public:
    using KDPlainLoader::addItems;
    using KDPlainLoader::reinitWithLoader;
    using KDPlainLoader::updateResult;

    void start() override { ++starts; }
    // Resumes as a retrying loader does: back to loading, then more rows.
    void errorAction() override
    {
        updateResult(KDLoaderResultLoading);
        addItems(rows({QStringLiteral("after retry")}));
    }

    int starts = 0;
};

// Plays the list screen: owns its loader, is its delegate, and records what
// it was told (and what it read from the loader at that moment).
class FakeList : public KDPlainLoaderDelegate {
public:
    explicit FakeList(KDPlainLoaderPtr l) { take(std::move(l)); }

    void take(KDPlainLoaderPtr l)
    {
        loader = std::move(l);
        loader->setDelegate(this);
        loader->start();
    }

    void loaderAddItems(const QList<KDListViewElementPtr>& items) override
    {
        onMainThread = onMainThread && foundation::Dispatch::isMainThread();
        ++batches;
        for (const auto& item : items)
            names.append(item->name());
    }
    void loaderResultUpdated() override
    {
        onMainThread = onMainThread && foundation::Dispatch::isMainThread();
        results.append(loader->result());
        texts.append(loader->errorText());
    }
    void loaderReinitWithLoader(KDPlainLoaderPtr fresh) override
    {
        ++reinits;
        names.clear();
        take(std::move(fresh)); // releases the old loader
    }

    KDPlainLoaderPtr loader;
    QStringList names;
    int batches = 0;
    int reinits = 0;
    QList<qint32> results;
    QStringList texts;
    bool onMainThread = true;
};

} // namespace

TEST(KDPlainLoader, StartsLoadingSortableWithoutDelegateOrText)
{
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    EXPECT_EQ(loader->result(), KDLoaderResultLoading);
    EXPECT_TRUE(loader->allowSorting());
    EXPECT_EQ(loader->delegate(), nullptr);
    EXPECT_TRUE(loader->errorText().isNull());

    FakeList list(loader);
    EXPECT_EQ(loader->delegate(), &list);
    EXPECT_EQ(loader->starts, 1);
}

TEST(KDPlainLoaderBatches, EmptyBatchIsNotDeliveredAndOrderIsKept)
{
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    FakeList list(loader);

    loader->addItems({});
    EXPECT_EQ(list.batches, 0);

    loader->addItems(rows({"b", "a"}));
    loader->addItems(rows({"c"}));
    EXPECT_EQ(list.batches, 2);
    EXPECT_EQ(list.names, QStringList({"b", "a", "c"}));
}

TEST(KDPlainLoaderBatches, DoneWithoutRowsReportsOnlyTheResult)
{
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    FakeList list(loader);
    loader->addItems({});
    loader->updateResult(KDLoaderResultDone);
    EXPECT_EQ(list.batches, 0);
    EXPECT_EQ(list.results, QList<qint32>{KDLoaderResultDone});
}

TEST(KDPlainLoaderBatches, RowsAfterDoneAreStillDelivered)
{
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    FakeList list(loader);
    loader->addItems(rows({"first"}));
    loader->updateResult(KDLoaderResultDone);
    loader->addItems(rows({"late"}));
    EXPECT_EQ(list.names, QStringList({"first", "late"}));
    EXPECT_EQ(loader->result(), KDLoaderResultDone);
}

// The list reads result and text inside loaderResultUpdated: they must already
// be set, and a text only survives with the error result.
TEST(KDPlainLoaderResult, IsSetBeforeTheDelegateIsTold)
{
    struct Case {
        qint32 result;
        QString text;
        QString expectedText;
    };
    const QList<Case> cases = {
        {KDLoaderResultDone, QString(), QString()},
        {KDLoaderResultError, QString(), QString()},
        {KDLoaderResultError, QStringLiteral("Click to retry"), QStringLiteral("Click to retry")},
        {KDLoaderResultDone, QStringLiteral("stale"), QString()},
        {KDLoaderResultLoading, QStringLiteral("stale"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        SCOPED_TRACE(c.text.toStdString());
        auto loader = KDPlainLoader::loader<ScriptedLoader>();
        FakeList list(loader);
        loader->updateResult(c.result, c.text);
        ASSERT_EQ(list.results.size(), 1);
        EXPECT_EQ(list.results.first(), c.result);
        EXPECT_EQ(list.texts.first(), c.expectedText);
        EXPECT_EQ(list.texts.first().isNull(), c.expectedText.isNull());
        EXPECT_EQ(loader->errorText(), c.expectedText);
    }
}

TEST(KDPlainLoaderResult, RetryAfterErrorDropsTheTextAndKeepsEarlierRows)
{
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    FakeList list(loader);
    loader->addItems(rows({"one"}));
    loader->updateResult(KDLoaderResultError, QStringLiteral("Click to retry"));
    ASSERT_EQ(loader->errorText(), QStringLiteral("Click to retry"));

    loader->errorAction();
    EXPECT_EQ(loader->result(), KDLoaderResultLoading);
    EXPECT_TRUE(loader->errorText().isNull());
    EXPECT_EQ(list.results, (QList<qint32>{KDLoaderResultError, KDLoaderResultLoading}));
    EXPECT_EQ(list.names, QStringList({"one", "after retry"}));
}

// Work done on the pool reaches the list on the main thread, in the order it
// was reported, and the worker never waits for the main thread: it finishes
// while the main thread is busy elsewhere.
TEST(KDPlainLoaderThreads, ReportsFromTheWorkerArriveOnTheMainThreadInOrder)
{
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    FakeList list(loader);
    std::atomic<bool> workerDone{false};
    foundation::Dispatch::globalAsync([loader, &workerDone]() {
        loader->addItems(rows({"a"}));
        loader->addItems({});
        loader->addItems(rows({"b"}));
        loader->updateResult(KDLoaderResultError, QStringLiteral("Click to retry"));
        workerDone = true;
    });
    // The main thread does not run its queue until the worker is through.
    QElapsedTimer busy;
    busy.start();
    while (!workerDone.load() && busy.elapsed() < 10000)
        QThread::msleep(1);
    ASSERT_TRUE(workerDone.load()) << "the worker waited for the main thread";
    EXPECT_TRUE(list.results.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !list.results.isEmpty(); }));
    EXPECT_TRUE(list.onMainThread);
    EXPECT_EQ(list.batches, 2);
    EXPECT_EQ(list.names, QStringList({"a", "b"}));
    EXPECT_EQ(list.results, QList<qint32>{KDLoaderResultError});
    EXPECT_EQ(list.texts, QStringList{QStringLiteral("Click to retry")});
}

TEST(KDPlainLoaderReinit, HandsTheListToTheFreshLoaderAndCutsTheOldOneOff)
{
    auto first = KDPlainLoader::loader<ScriptedLoader>();
    std::weak_ptr<ScriptedLoader> weakFirst = first;
    FakeList list(first);
    first->addItems(rows({"old"}));
    first.reset(); // only the list owns it now, as in the application

    auto fresh = KDPlainLoader::loader<ScriptedLoader>();
    {
        // Hold the old loader only for the duration of the call, as a worker
        // running inside it would.
        auto old = weakFirst.lock();
        ASSERT_TRUE(old);
        old->reinitWithLoader(fresh);
        EXPECT_EQ(list.reinits, 1);
        EXPECT_EQ(list.loader, fresh);
        EXPECT_EQ(fresh->delegate(), &list);
        EXPECT_EQ(fresh->starts, 1);
        EXPECT_TRUE(list.names.isEmpty());

        // Whatever the replaced loader still reports goes nowhere.
        EXPECT_EQ(old->delegate(), nullptr);
        old->addItems(rows({"stale"}));
        old->updateResult(KDLoaderResultDone);
        EXPECT_TRUE(list.names.isEmpty());
        EXPECT_TRUE(list.results.isEmpty());
    }
    drainMainQueue();
    EXPECT_TRUE(weakFirst.expired());

    fresh->addItems(rows({"new"}));
    EXPECT_EQ(list.names, QStringList({"new"}));
}

// The list releases the loader during the hand-over while the loader's own
// code is still running: the loader must survive until that code returns.
TEST(KDPlainLoaderReinit, LoaderOwnedOnlyByTheListSurvivesItsOwnHandOver)
{
    struct Flags {
        bool destroyed = false;
        bool aliveAfterHandOver = false;
    };
    class SelfReplacingLoader : public KDPlainLoader {
    public:
        explicit SelfReplacingLoader(Flags* f) : flags(f) {}
        ~SelfReplacingLoader() override { flags->destroyed = true; }
        void replace()
        {
            Flags* f = flags; // read before the list lets go of this loader
            reinitWithLoader(KDPlainLoader::loader<ScriptedLoader>());
            f->aliveAfterHandOver = !f->destroyed;
        }
        Flags* flags;
    };

    Flags flags;
    auto owner = std::make_shared<SelfReplacingLoader>(&flags);
    SelfReplacingLoader* raw = owner.get();
    FakeList list(std::move(owner));
    raw->replace();
    EXPECT_EQ(list.reinits, 1);
    EXPECT_TRUE(flags.aliveAfterHandOver);
    drainMainQueue();
    EXPECT_TRUE(flags.destroyed);
}

TEST(KDPlainLoaderReinit, NoFreshLoaderIsIgnored)
{
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    FakeList list(loader);
    loader->reinitWithLoader(nullptr);
    loader->reinitWithLoader(loader);
    EXPECT_EQ(list.reinits, 0);
    EXPECT_EQ(loader->delegate(), &list);
}

TEST(KDPlainLoaderDelegateGone, LoaderKeepsWorkingAndItsMessagesGoNowhere)
{
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    {
        FakeList list(loader);
        ASSERT_EQ(loader->delegate(), &list);
    }
    EXPECT_EQ(loader->delegate(), nullptr);
    loader->addItems(rows({"x"}));
    loader->updateResult(KDLoaderResultDone);
    EXPECT_EQ(loader->result(), KDLoaderResultDone);
    loader->reinitWithLoader(KDPlainLoader::loader<ScriptedLoader>());
}

TEST(KDPlainLoaderDelegateGone, QueuedReportsAfterTheListWentAwayAreDropped)
{
    // Counts into the test's own variables, so a delivery to the destroyed
    // list would show.
    class CountingList : public KDPlainLoaderDelegate {
    public:
        explicit CountingList(int* n) : calls(n) {}
        void loaderAddItems(const QList<KDListViewElementPtr>&) override { ++*calls; }
        void loaderResultUpdated() override { ++*calls; }
        void loaderReinitWithLoader(KDPlainLoaderPtr) override { ++*calls; }
        int* calls;
    };

    int calls = 0;
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    auto list = std::make_unique<CountingList>(&calls);
    loader->setDelegate(list.get());
    std::atomic<bool> queued{false};
    foundation::Dispatch::globalAsync([loader, &queued]() {
        loader->addItems(rows({"x"}));
        loader->updateResult(KDLoaderResultDone);
        loader->reinitWithLoader(KDPlainLoader::loader<ScriptedLoader>());
        queued = true;
    });
    while (!queued.load())
        QThread::msleep(1); // the main loop is not run: the reports stay queued
    list.reset();
    drainMainQueue();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(loader->result(), KDLoaderResultDone); // the loader itself still moves on
}

TEST(KDPlainLoaderDelegateGone, QueuedReportsOfAReleasedLoaderAreDropped)
{
    auto loader = KDPlainLoader::loader<ScriptedLoader>();
    FakeList list(loader);
    std::weak_ptr<ScriptedLoader> weak = loader;
    std::atomic<bool> queued{false};
    foundation::Dispatch::globalAsync([weak, &queued]() {
        if (auto l = weak.lock())
            l->addItems(rows({"x"}));
        queued = true;
    });
    while (!queued.load())
        QThread::msleep(1);
    list.loader.reset();
    loader.reset();
    ASSERT_TRUE(weak.expired());
    drainMainQueue();
    EXPECT_EQ(list.batches, 0);
}

namespace {

class FakeGroupedList : public KDGroupedLoaderDelegate {
public:
    void loaderSectionsUpdated() override
    {
        onMainThread = onMainThread && foundation::Dispatch::isMainThread();
        ++updates;
    }
    int updates = 0;
    bool onMainThread = true;
};

// A grouped loader with two sections, the first without a header.
class TwoSectionsLoader : public KDGroupedLoader {
public:
    using KDGroupedLoader::sectionsUpdated;

    KDGroupedResultPtr getItems() override
    {
        auto header = KDLoaderHeader::headerWithTitle(QStringLiteral("Documents"), QString(),
                                                      QStringLiteral("%icons%/folder.png"),
                                                      QStringLiteral("KDFavoritesHeader"));
        return KDGroupedResult::resultWithSections(
            {KDLoaderSection::sectionWithItems(rows({"Servers", "Favorites"})),
             KDLoaderSection::sectionWithHeader(header, rows({"movie.mkv"}))},
            QStringLiteral("KDFavoritesLayout"));
    }
};

} // namespace

TEST(KDGroupedLoader, ResultCarriesSectionsHeadersAndLayoutClass)
{
    auto loader = KDGroupedLoader::loader<TwoSectionsLoader>();
    const KDGroupedResultPtr result = loader->getItems();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->layoutClass(), QStringLiteral("KDFavoritesLayout"));
    ASSERT_EQ(result->sections().size(), 2);

    const KDLoaderSectionPtr first = result->sections().at(0);
    EXPECT_EQ(first->header(), nullptr);
    ASSERT_EQ(first->items().size(), 2);
    EXPECT_EQ(first->items().at(0)->name(), QStringLiteral("Servers"));
    EXPECT_EQ(first->items().at(1)->name(), QStringLiteral("Favorites"));

    const KDLoaderHeaderPtr header = result->sections().at(1)->header();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title(), QStringLiteral("Documents"));
    EXPECT_TRUE(header->details().isNull());
    EXPECT_EQ(header->icon(), QStringLiteral("%icons%/folder.png"));
    EXPECT_EQ(header->headerClass(), QStringLiteral("KDFavoritesHeader"));
    EXPECT_EQ(result->sections().at(1)->items().at(0)->name(), QStringLiteral("movie.mkv"));

    // Every answer is a new, whole result.
    EXPECT_NE(loader->getItems(), result);
    EXPECT_EQ(KDGroupedLoader::loader()->getItems(), nullptr);
}

TEST(KDGroupedLoader, UpdatesReachTheListOnTheMainThreadAndNowhereOnceItIsGone)
{
    auto loader = KDGroupedLoader::loader<TwoSectionsLoader>();
    auto list = std::make_unique<FakeGroupedList>();
    loader->setDelegate(list.get());

    loader->sectionsUpdated();
    EXPECT_EQ(list->updates, 1);

    std::atomic<bool> sent{false};
    foundation::Dispatch::globalAsync([loader, &sent]() {
        loader->sectionsUpdated();
        sent = true;
    });
    // The main thread may take the update before the pool thread goes on to
    // mark it sent: wait for both.
    ASSERT_TRUE(spinUntil([&] { return list->updates == 2 && sent.load(); }));
    EXPECT_TRUE(list->onMainThread);

    list.reset();
    EXPECT_EQ(loader->delegate(), nullptr);
    loader->sectionsUpdated();
}
