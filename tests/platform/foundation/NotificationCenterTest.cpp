/*
 * Tests a notification center: who receives a post, in what order, on which thread, and what
 * happens when observers come and go during a delivery or from several threads at once. Most tests
 * register blocks that append a label to a list, post, and compare the list with the expected
 * sequence, so one comparison checks both recipients and order. Delivery is expected to be
 * synchronous, which is why results are read straight after a post returns. Apart from the check
 * of the default instance, tests build their own center, so registrations do not leak between
 * them.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using foundation::Notification;
using foundation::NotificationCenter;

namespace {

// Records which labelled observers saw a notification, in order.
struct Recorder {
    QStringList calls;
    // The block keeps a pointer to this recorder and its own copy of the label, so the recorder
    // must stay in place for as long as the center may deliver to it.
    NotificationCenter::Block block(const QString& label)
    {
        return [this, label](const Notification&) { calls << label; };
    }
};

const QString kName = QStringLiteral("KDTestChangedNotification");
const QString kOther = QStringLiteral("KDOtherNotification");

} // namespace

TEST(NotificationCenter, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST(NotificationCenter, ObjectFilterDecidesWhoReceives)
{
    // Only the addresses of these two variables matter; they stand for two different senders.
    int mine = 0, theirs = 0;
    NotificationCenter center;
    Recorder r;
    center.addObserver(kName, nullptr, r.block("any"));
    center.addObserver(kName, &mine, r.block("mine"));
    center.addObserver(kName, &theirs, r.block("theirs"));
    center.addObserver(kOther, nullptr, r.block("other"));

    struct Case {
        QString name;
        const void* object;
        QStringList expected;
    };
    // A null filter accepts any sender, but a null sender does not match a filter: the post
    // without an object reaches "any" alone, not "mine" or "theirs".
    const std::vector<Case> cases = {
        {kName, &mine, {"any", "mine"}},
        {kName, &theirs, {"any", "theirs"}},
        {kName, nullptr, {"any"}},
        {kOther, &mine, {"other"}},
        {QStringLiteral("KDUnobserved"), nullptr, {}},
    };
    for (const Case& c : cases) {
        r.calls.clear();
        center.postNotification(c.name, c.object);
        EXPECT_EQ(r.calls, c.expected) << c.name.toStdString();
    }
}

TEST(NotificationCenter, DeliversNameObjectAndUserInfo)
{
    int sender = 0;
    NotificationCenter center;
    Notification seen;
    int count = 0;
    center.addObserver(kName, nullptr, [&](const Notification& n) {
        // The notification is copied so that it can be examined after the delivery has ended.
        seen = n;
        ++count;
    });
    center.postNotification(kName, &sender, {{"index", 3}, {"path", "Music/Songs"}});
    ASSERT_EQ(count, 1);
    EXPECT_EQ(seen.name, kName);
    EXPECT_EQ(seen.object, &sender);
    EXPECT_EQ(seen.userInfo.value("index").toInt(), 3);
    EXPECT_EQ(seen.userInfo.value("path").toString(), "Music/Songs");

    // The second post carries neither sender nor user info, so values left over from the first
    // would show in the checks that follow.
    center.postNotification(Notification{kName, nullptr, {}, QVariant()});
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(seen.userInfo.isEmpty());
    EXPECT_EQ(seen.object, nullptr);
}

TEST(NotificationCenter, DeliversInRegistrationOrder)
{
    NotificationCenter center;
    Recorder r;
    // The labels are deliberately out of alphabetical order, so delivery sorted by label would
    // fail.
    for (const char* label : {"c", "a", "d", "b"})
        center.addObserver(kName, nullptr, r.block(label));
    center.postNotification(kName);
    EXPECT_EQ(r.calls, QStringList({"c", "a", "d", "b"}));
}

TEST(NotificationCenter, RemovalByTokenOwnerAndOwnerWithName)
{
    int ownerA = 0, ownerB = 0;
    enum class Removal { TokenOfAFirst, OwnerA, OwnerAName, NullOwner, NullOwnerName, UnknownToken };
    struct Case {
        const char* what;
        Removal removal;
        QStringList afterName;  // receivers of kName
        QStringList afterOther; // receivers of kOther
    };
    // Rows list the labels still delivered after the removal. Removing A1 by token leaves A2 and
    // A-other; removing by owner takes all three of A's; owner with name spares A-other. A null
    // owner must not count as a match for "anon", which was registered without one.
    const std::vector<Case> cases = {
        {"token", Removal::TokenOfAFirst, {"A2", "B", "anon"}, {"A-other"}},
        {"owner", Removal::OwnerA, {"B", "anon"}, {}},
        {"owner+name", Removal::OwnerAName, {"B", "anon"}, {"A-other"}},
        {"null owner removes nothing", Removal::NullOwner, {"A1", "A2", "B", "anon"}, {"A-other"}},
        {"null owner+name removes nothing", Removal::NullOwnerName, {"A1", "A2", "B", "anon"}, {"A-other"}},
        {"unknown token", Removal::UnknownToken, {"A1", "A2", "B", "anon"}, {"A-other"}},
    };
    for (const Case& c : cases) {
        NotificationCenter center;
        Recorder r;
        const auto tokenA1 = center.addObserver(kName, nullptr, r.block("A1"), &ownerA);
        center.addObserver(kName, nullptr, r.block("A2"), &ownerA);
        center.addObserver(kOther, nullptr, r.block("A-other"), &ownerA);
        center.addObserver(kName, nullptr, r.block("B"), &ownerB);
        center.addObserver(kName, nullptr, r.block("anon"));

        switch (c.removal) {
        case Removal::TokenOfAFirst: center.removeObserver(tokenA1); break;
        // removeObserver also accepts a token, so the cast spells out that the owner version is
        // meant.
        case Removal::OwnerA: center.removeObserver(static_cast<const void*>(&ownerA)); break;
        case Removal::OwnerAName: center.removeObserver(&ownerA, kName); break;
        case Removal::NullOwner: center.removeObserver(static_cast<const void*>(nullptr)); break;
        case Removal::NullOwnerName: center.removeObserver(nullptr, kName); break;
        case Removal::UnknownToken: center.removeObserver(NotificationCenter::Token(9999)); break;
        }

        // What is left registered under an owner is what is still delivered.
        EXPECT_EQ(center.hasObserver(&ownerA, kName), c.afterName.contains("A1") || c.afterName.contains("A2")) << c.what;
        EXPECT_EQ(center.hasObserver(&ownerA, kOther), c.afterOther.contains("A-other")) << c.what;
        EXPECT_TRUE(center.hasObserver(&ownerB, kName)) << c.what;
        EXPECT_FALSE(center.hasObserver(&ownerB, kOther)) << c.what;
        EXPECT_FALSE(center.hasObserver(nullptr, kName)) << "anonymous registrations have no owner: " << c.what;

        center.postNotification(kName);
        EXPECT_EQ(r.calls, c.afterName) << c.what;
        r.calls.clear();
        center.postNotification(kOther);
        EXPECT_EQ(r.calls, c.afterOther) << c.what;
    }
}

TEST(NotificationCenter, ObserverRemovedByEarlierObserverIsSkippedInSameDelivery)
{
    NotificationCenter center;
    Recorder r;
    // Declared ahead of the first block and captured by reference, because the token is known only
    // after the later registration; the block reads it when the post runs.
    NotificationCenter::Token second = 0;
    int owner = 0;
    center.addObserver(kName, nullptr, [&](const Notification&) {
        r.calls << "first";
        center.removeObserver(second);
        center.removeObserver(static_cast<const void*>(&owner));
    });
    second = center.addObserver(kName, nullptr, r.block("second"));
    center.addObserver(kName, nullptr, r.block("owned"), &owner);
    center.addObserver(kName, nullptr, r.block("last"));

    center.postNotification(kName);
    // Both ways of removal, by token and by owner, take effect within the running delivery, and
    // the observer behind the removed ones is still reached.
    EXPECT_EQ(r.calls, QStringList({"first", "last"}));
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileRunning)
{
    NotificationCenter center;
    NotificationCenter::Token self = 0;
    auto payload = std::make_shared<QString>("still here");
    QStringList seen;
    self = center.addObserver(kName, nullptr, [&, payload](const Notification&) {
        center.removeObserver(self);
        // The block's own captures must outlive its removal.
        seen << *payload;
    });
    // Leaves the block's copy as the only owner of the string. If removal destroyed the running
    // block, the string would go with it and the read after removeObserver would touch freed
    // memory.
    payload.reset();

    center.postNotification(kName);
    // The second post shows that the removal took effect, since the list must hold a single entry.
    center.postNotification(kName);
    EXPECT_EQ(seen, QStringList({"still here"}));
}

TEST(NotificationCenter, ReentrantPostAndAddDuringDelivery)
{
    NotificationCenter center;
    Recorder r;
    bool added = false;
    center.addObserver(kName, nullptr, [&](const Notification&) {
        r.calls << "outer";
        // This nested post completes before the outer block goes on, so "inner" follows "outer"
        // directly. A non-recursive lock held while blocks run would deadlock here.
        center.postNotification(kOther);
        // The outer block runs in both posts below; the flag keeps it from registering a second
        // "late" observer.
        if (!added) {
            added = true;
            center.addObserver(kName, nullptr, r.block("late"));
        }
    });
    center.addObserver(kOther, nullptr, r.block("inner"));

    center.postNotification(kName);
    // The observer added during the delivery is not part of that delivery.
    EXPECT_EQ(r.calls, QStringList({"outer", "inner"}));

    r.calls.clear();
    center.postNotification(kName);
    EXPECT_EQ(r.calls, QStringList({"outer", "inner", "late"}));
}

TEST(NotificationCenter, ObserverWithoutBlockIsRefused)
{
    NotificationCenter center;
    // Token 0 is the answer to a refused registration.
    EXPECT_EQ(center.addObserver(kName, nullptr, NotificationCenter::Block()), NotificationCenter::Token(0));
    center.postNotification(kName); // must not call an empty block
}

TEST(NotificationCenter, DeliversOnThePostersThread)
{
    NotificationCenter center;
    std::thread::id deliveredOn;
    center.addObserver(kName, nullptr, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });

    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        center.postNotification(kName);
    });
    // The join comes before the two ids are read, so the worker's writes are complete and visible
    // here.
    worker.join();
    EXPECT_EQ(deliveredOn, workerId);
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
}

TEST(NotificationCenter, ManyThreadsAddPostAndRemoveConcurrently)
{
    NotificationCenter center;
    std::atomic<int> permanentCalls{0};
    center.addObserver(kName, nullptr, [&](const Notification&) { permanentCalls.fetch_add(1); });

    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::atomic<int> ownCalls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while earlier
        // threads are starting.
        threads.emplace_back([&, t] {
            int owner = t;
            for (int i = 0; i < kRounds; ++i) {
                // The address of the thread's local variable serves as both sender filter and
                // owner. These variables live at the same time on different stacks, so threads
                // that overlap cannot match each other's posts.
                const auto token = center.addObserver(kName, &owner, [&](const Notification&) { ownCalls.fetch_add(1); },
                                                      &owner);
                // Posted with this thread's own object: only its own observer
                // (and the permanent one) may answer.
                center.postNotification(kName, &owner, {{"i", i}});
                // Odd rounds remove by token and even ones by owner, so both paths run under
                // contention. Either way the registration is gone before the next round, and a
                // post finds just one observer of its own.
                if (i % 2)
                    center.removeObserver(token);
                else
                    center.removeObserver(static_cast<const void*>(&owner));
            }
        });
    }
    for (auto& th : threads)
        th.join();

    // 8 threads times 300 rounds make 2400 posts, each answered once by the permanent observer and
    // once by the poster's own. A lost or doubled delivery changes one of the totals.
    EXPECT_EQ(permanentCalls.load(), kThreads * kRounds);
    EXPECT_EQ(ownCalls.load(), kThreads * kRounds);

    // Every temporary registration is gone.
    permanentCalls = 0;
    ownCalls = 0;
    // Sent without an object, this post could not reach an observer filtered on a sender, so it
    // mainly shows that the permanent registration survived and answers once.
    center.postNotification(kName);
    EXPECT_EQ(permanentCalls.load(), 1);
    EXPECT_EQ(ownCalls.load(), 0);
}

TEST(NotificationCenter, ValueReachesReceiversAndObjectStillFilters)
{
    int record = 0;
    NotificationCenter center;
    QStringList seen;
    center.addObserver(kName, nullptr, [&](const Notification& n) { seen << "any:" + n.value.toString(); });
    center.addObserver(kName, &record, [&](const Notification& n) { seen << "record:" + n.value.toString(); });
    center.postNotificationWithValue(kName, QStringLiteral("ABC-123"));
    center.postNotificationWithValue(kName, QStringLiteral("DEF"), &record);
    // The first value is posted without a sender and so misses the filtered observer; the second
    // names the record and reaches both, in registration order.
    EXPECT_EQ(seen, (QStringList{"any:ABC-123", "any:DEF", "record:DEF"}));
}
