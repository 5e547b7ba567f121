// The renderer sessions on the manual clock against a renderer written for
// the tests: when the video session asks for position and state (2-3 s after
// Play, about every 6 s, every tick in the last 5 s), how its estimate moves
// with pause, resume and seek, the end of the video and a Play after it on a
// renderer that let the address go, and how a stop ends
// (the next state event, or the bounded wait when no event comes); the music
// session's states, cadence and anchors, a stop while it is activating, and
// its tick coming back after a "STOPPED" seen while paused; the picture
// session's Stop/SetAVTransportURI/Play.
#include "FakeRenderer.h"

#include "cast/KDRemoteHelper.h"
#include "cast/RemoteHelper.h"
#include "cast/SimpleRemoteHelper.h"

using namespace rendertest;

namespace {

class VideoOwner : public RemoteHelperDelegate {
public:
    void rhPlaybackFailed() override { events.append(QStringLiteral("failed")); }
    void rhPlaybackStarted() override { events.append(QStringLiteral("started")); }
    void rhPlaybackStopped() override { events.append(QStringLiteral("stopped")); }
    void rhPositionChanged(qint32 p, qint32 d) override
    {
        positions.append(p);
        duration = d;
    }
    void rhNextItem() override { events.append(QStringLiteral("next")); }
    void rhCloseCompleted() override { events.append(QStringLiteral("closed")); }
    QStringList events;
    QList<qint32> positions;
    qint32 duration = -1;
};

class MusicOwner : public KDRemoteHelperDelegate {
public:
    explicit MusicOwner(KDRemoteHelper* s = nullptr) : session(s) {}
    void remoteHelperStateChanged() override { states.append(session->state()); }
    void remoteHelperPositionChanged(qint64 p, qint64) override { positions.append(p); }
    KDRemoteHelper* session;
    QList<KDRemoteHelper::State> states;
    QList<qint64> positions;
};

class PictureOwner : public SimpleRemoteHelperDelegate {
public:
    void srhOpenFailed() override { events.append(QStringLiteral("open failed")); }
    void srhOpenCompleted() override { events.append(QStringLiteral("opened")); }
    void srhCloseCompleted() override { events.append(QStringLiteral("closed")); }
    QStringList events;
};

using S = KDRemoteHelper::State;

// A video session on `tv` for `owner`, activated and playing; nullptr when
// it did not come to play.
std::shared_ptr<RemoteHelper> playingVideoSession(FakeRenderer& tv, VideoOwner& owner)
{
    auto session = RemoteHelper::initWithRenderer(tv.uuid(), QStringLiteral("http://127.0.0.1:9/v.mp4"), QString());
    session->setDelegate(&owner);
    session->activate();
    if (!waitFor([&] { return session->playing(); }))
        return nullptr;
    return session;
}

} // namespace

TEST_F(RendererSessionTest, VideoSessionAsksOnItsCadenceAndFindsTheEnd)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    tv.setPosition(10, 60);
    VideoOwner owner;
    auto session = RemoteHelper::initWithRenderer(tv.uuid(), QStringLiteral("http://127.0.0.1:9/v.mp4"),
                                                  QStringLiteral("<DIDL-Lite/>"));
    session->setDelegate(&owner);
    session->activate();
    ASSERT_TRUE(waitFor([&] { return owner.events == QStringList{QStringLiteral("started")}; }));
    EXPECT_EQ(tv.actions(), (QStringList{QStringLiteral("SetAVTransportURI"), QStringLiteral("Play")}));
    EXPECT_EQ(tv.requestsOf(QStringLiteral("SetAVTransportURI")).value(0).arguments.value(QStringLiteral("CurrentURIMetaData")),
              QStringLiteral("<DIDL-Lite/>"));

    // The first position and state requests: not in the first two seconds, at the third.
    tick(2);
    EXPECT_EQ(tv.count(QStringLiteral("GetPositionInfo")), 0);
    EXPECT_EQ(tv.count(QStringLiteral("GetTransportInfo")), 0);
    EXPECT_EQ(owner.positions, (QList<qint32>{1, 2})); // the estimate from 0
    tick();
    EXPECT_EQ(tv.count(QStringLiteral("GetPositionInfo")), 1);
    EXPECT_EQ(tv.count(QStringLiteral("GetTransportInfo")), 1);
    EXPECT_EQ(owner.positions.last(), 10); // the renderer's answer re-anchors
    EXPECT_EQ(owner.duration, 60);

    // Then about every 6 seconds each, while far from the end.
    tick(12);
    EXPECT_EQ(tv.count(QStringLiteral("GetPositionInfo")), 3);
    EXPECT_EQ(tv.count(QStringLiteral("GetTransportInfo")), 3);
    EXPECT_EQ(session->estimatedPosition(), 10) << "anchored at the renderer's answer of this tick";

    // In the last 5 seconds the state is asked at every tick until "STOPPED".
    tv.setPosition(54, 60);
    tick(6); // a position answer lands near the end
    tick(2);
    ASSERT_EQ(session->estimatedPosition(), 56);
    const int before = tv.count(QStringLiteral("GetTransportInfo"));
    tick(2);
    EXPECT_EQ(tv.count(QStringLiteral("GetTransportInfo")), before + 2);
    tv.setState(QStringLiteral("STOPPED"));
    owner.positions.clear();
    tick();
    EXPECT_EQ(owner.events, (QStringList{QStringLiteral("started"), QStringLiteral("stopped"), QStringLiteral("next")}));
    EXPECT_EQ(owner.positions.value(owner.positions.size() - 1), 0);
    EXPECT_FALSE(session->playing());
    const int atEnd = int(tv.actions().size());
    tick(8);
    EXPECT_EQ(int(tv.actions().size()), atEnd) << "nothing is asked once the video has ended";
    session->setDelegate(nullptr);
}

TEST_F(RendererSessionTest, VideoEstimateFreezesOnPauseReanchorsOnResumeAndSeek)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    tv.setPosition(0, 600);
    VideoOwner owner;
    auto session = playingVideoSession(tv, owner);
    ASSERT_TRUE(session);
    tick(2);
    EXPECT_EQ(session->estimatedPosition(), 2);

    tv.setPosition(2, 600);
    owner.positions.clear();
    session->playPause(); // Pause
    ASSERT_TRUE(waitFor([&] { return owner.events.contains(QStringLiteral("stopped")); }));
    // Once paused, the renderer's place is read again.
    ASSERT_TRUE(waitFor([&] { return owner.positions == QList<qint32>{2}; })) << owner.positions.size();
    owner.positions.clear();
    tick(10);
    EXPECT_TRUE(owner.positions.isEmpty()) << "no reports while paused";
    session->playPause(); // Play again
    ASSERT_TRUE(waitFor([&] { return session->playing(); }));
    EXPECT_EQ(session->estimatedPosition(), 2);
    tick();
    EXPECT_EQ(owner.positions.value(0), 3);

    // A seek reads t - 1 at once and grows from there; the renderer is asked about 2 s later.
    const int asked = tv.count(QStringLiteral("GetPositionInfo"));
    tv.setPosition(100, 600);
    session->seek(100);
    EXPECT_EQ(session->estimatedPosition(), 99);
    settle(80);
    EXPECT_EQ(tv.requestsOf(QStringLiteral("Seek")).value(0).arguments.value(QStringLiteral("Target")), QStringLiteral("0:01:40"));
    tick(2);
    EXPECT_EQ(tv.count(QStringLiteral("GetPositionInfo")), asked);
    tick();
    EXPECT_EQ(tv.count(QStringLiteral("GetPositionInfo")), asked + 1);
    session->setDelegate(nullptr);
}

// A renderer that stops answering: the estimate stands at the duration instead
// of running past it, and stands still while a Pause waits for its answer. A
// Pause whose answer was given up on but which the renderer carried out once
// it woke is no failure; one the renderer refused while it plays on is.
TEST_F(RendererSessionTest, VideoClockHoldsAtTheEndAndWhileAPauseIsPending)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    tv.setPosition(55, 60);
    VideoOwner owner;
    auto session = playingVideoSession(tv, owner);
    ASSERT_TRUE(session);
    tick(3);
    ASSERT_EQ(owner.duration, 60);
    ASSERT_EQ(owner.positions.last(), 55);

    // Frozen: position and state questions go unanswered for longer than the ticks below.
    tv.setSlowActions({QStringLiteral("GetPositionInfo"), QStringLiteral("GetTransportInfo")}, 5000);
    owner.positions.clear();
    tick(10);
    ASSERT_FALSE(owner.positions.isEmpty());
    EXPECT_EQ(*std::max_element(owner.positions.begin(), owner.positions.end()), 60) << "never past the duration";
    EXPECT_EQ(owner.positions.last(), 60);
    EXPECT_EQ(session->estimatedPosition(), 60);
    session->setDelegate(nullptr);
    session->deactivate();
}

TEST_F(RendererSessionTest, VideoPauseThatTheRendererCarriedOutLateIsNoFailure)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    tv.setPosition(10, 600);
    VideoOwner owner;
    auto session = playingVideoSession(tv, owner);
    ASSERT_TRUE(session);
    tick(3);
    ASSERT_EQ(session->estimatedPosition(), 10);

    // A slow Pause: the clock stands until its answer; the renderer played
    // on meanwhile and stopped further on, which the screen reads once the
    // Pause has landed.
    tv.setSlowActions({QStringLiteral("Pause")}, 1500);
    owner.events.clear();
    owner.positions.clear();
    session->playPause();
    tick(2);
    EXPECT_EQ(owner.positions, (QList<qint32>{10, 10})) << "the clock stands while the Pause is pending";
    tv.setPosition(12, 600);
    ASSERT_TRUE(waitFor([&] { return !owner.events.isEmpty(); }));
    EXPECT_EQ(owner.events, QStringList{QStringLiteral("stopped")});
    ASSERT_TRUE(waitFor([&] { return owner.positions.last() == 12; })) << owner.positions.last();
    tv.setSlowActions({}, 0);
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return session->playing(); }));
    EXPECT_EQ(session->estimatedPosition(), 12) << "resumed from where the renderer paused";

    // A Pause the renderer carried out, though it answered with a failure:
    // the state read again shows the pause, and no failure is reported.
    tv.setFailingAfterDoing({QStringLiteral("Pause")});
    owner.events.clear();
    qsizetype before = tv.actions().size();
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return !owner.events.isEmpty(); }));
    settle(200);
    EXPECT_EQ(owner.events, QStringList{QStringLiteral("stopped")}) << owner.events.join(u',').toStdString();
    EXPECT_FALSE(session->playing());
    EXPECT_EQ(tv.actions().mid(before),
              (QStringList{QStringLiteral("Pause"), QStringLiteral("GetTransportInfo"), QStringLiteral("GetPositionInfo")}));

    // Refused while it plays on: that failure is reported, and the clock goes on.
    tv.setFailingAfterDoing({});
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return session->playing(); }));
    tv.setFailing({QStringLiteral("Pause")});
    owner.events.clear();
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return !owner.events.isEmpty(); }));
    settle(200);
    EXPECT_EQ(owner.events, QStringList{QStringLiteral("started")});
    EXPECT_TRUE(session->playing());
    const qint32 playingAt = session->estimatedPosition();
    tick(2);
    EXPECT_EQ(session->estimatedPosition(), playingAt + 2);

    // The same for Play: carried out though answered with a failure, it plays.
    tv.setFailing({});
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return !session->playing(); }));
    tv.setFailingAfterDoing({QStringLiteral("Play")});
    owner.events.clear();
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return !owner.events.isEmpty(); }));
    settle(200);
    EXPECT_EQ(owner.events, QStringList{QStringLiteral("started")});
    EXPECT_TRUE(session->playing());
    session->setDelegate(nullptr);
    session->deactivate();
}

TEST_F(RendererSessionTest, VideoStopEndsWithTheNextStateEventOrAfterFiveSecondsWithoutOne)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    // How the renderer ends the wait: a state event, an idle answer when asked, or nothing.
    enum class End { event, stoppedAnswer, noMediaAnswer, nothing };
    for (const End end : {End::event, End::stoppedAnswer, End::noMediaAnswer, End::nothing}) {
        SCOPED_TRACE(int(end));
        VideoOwner owner;
        auto session = RemoteHelper::initWithRenderer(tv.uuid(), QStringLiteral("http://127.0.0.1:9/v.mp4"), QString());
        session->setDelegate(&owner);
        session->activate();
        ASSERT_TRUE(waitFor([&] { return session->playing(); }));
        ASSERT_TRUE(tv.sendState("PLAYING", KDDLNARendererStatePlaying));
        session->deactivate();
        ASSERT_TRUE(waitFor([&] { return tv.actions().endsWith(QStringLiteral("Stop")) && session->waitingStopState(); }));
        tv.setState(QStringLiteral("PLAYING")); // it goes on saying so
        tick(2);
        EXPECT_FALSE(owner.events.contains(QStringLiteral("closed")));
        EXPECT_GE(tv.count(QStringLiteral("GetTransportInfo")), 2) << "asked while waiting";
        switch (end) {
        case End::event:
            ASSERT_TRUE(tv.sendState("TRANSITIONING", KDDLNARendererStateTransitioning));
            EXPECT_TRUE(waitFor([&] { return owner.events.contains(QStringLiteral("closed")); }));
            break;
        case End::stoppedAnswer:
        case End::noMediaAnswer:
            tv.setState(end == End::stoppedAnswer ? QStringLiteral("STOPPED") : QStringLiteral("NO_MEDIA_PRESENT"));
            tick(1);
            // The answer to the question the tick asked may come after the tick's own settling.
            EXPECT_TRUE(waitFor([&] { return owner.events.contains(QStringLiteral("closed")); }));
            break;
        case End::nothing:
            tick(2);
            EXPECT_FALSE(owner.events.contains(QStringLiteral("closed")));
            tick(1);
            EXPECT_TRUE(waitFor([&] { return owner.events.contains(QStringLiteral("closed")); }));
            break;
        }
        EXPECT_EQ(owner.events.count(QStringLiteral("closed")), 1);
        EXPECT_FALSE(session->waitingStopState());
        session->setDelegate(nullptr);
    }

    // With the renderer idle the Stop answer ends it; a failed Stop too.
    for (const bool failing : {false, true}) {
        ASSERT_TRUE(tv.sendState("STOPPED", KDDLNARendererStateStopped));
        tv.setFailing(failing ? QSet<QString>{QStringLiteral("Stop")} : QSet<QString>{});
        VideoOwner owner;
        auto session = RemoteHelper::initWithRenderer(tv.uuid(), QStringLiteral("http://127.0.0.1:9/v.mp4"), QString());
        session->setDelegate(&owner);
        session->activate();
        ASSERT_TRUE(waitFor([&] { return session->playing(); }));
        ASSERT_TRUE(tv.sendState("PLAYING", KDDLNARendererStatePlaying));
        if (!failing) {
            ASSERT_TRUE(tv.sendState("STOPPED", KDDLNARendererStateStopped));
        }
        session->deactivate();
        EXPECT_TRUE(waitFor([&] { return owner.events.contains(QStringLiteral("closed")); })) << failing;
        session->setDelegate(nullptr);
    }
}

// gmediarender lets the address go at the end of a stream, so that a bare
// Play answers 501 there: Play after the end sets the address again and
// plays, once. A Play that fails at any other time is the failure it was.
TEST_F(RendererSessionTest, VideoPlayAfterTheEndSetsTheAddressAgainWhenTheRendererLetItGo)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    tv.setPosition(0, 10);
    VideoOwner owner;
    auto session = RemoteHelper::initWithRenderer(tv.uuid(), QStringLiteral("http://127.0.0.1:9/v.mp4"),
                                                  QStringLiteral("<DIDL-Lite/>"));
    session->setDelegate(&owner);
    const auto playToTheEnd = [&] {
        ASSERT_TRUE(waitFor([&] { return session->playing(); }));
        tv.setState(QStringLiteral("STOPPED"));
        tv.forgetAddress();
        owner.events.clear();
        tick(6);
        ASSERT_EQ(owner.events, (QStringList{QStringLiteral("stopped"), QStringLiteral("next")}));
    };
    session->activate();
    playToTheEnd();

    qsizetype before = tv.actions().size();
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return owner.events.contains(QStringLiteral("started")); }));
    EXPECT_EQ(owner.events.last(), QStringLiteral("started")) << owner.events.join(u',').toStdString();
    EXPECT_FALSE(owner.events.mid(2).contains(QStringLiteral("stopped"))) << "no failure is reported";
    EXPECT_EQ(tv.actions().mid(before),
              (QStringList{QStringLiteral("Play"), QStringLiteral("SetAVTransportURI"), QStringLiteral("Play")}));
    const auto again = tv.requestsOf(QStringLiteral("SetAVTransportURI")).last().arguments;
    EXPECT_EQ(again.value(QStringLiteral("CurrentURI")), QStringLiteral("http://127.0.0.1:9/v.mp4"));
    EXPECT_EQ(again.value(QStringLiteral("CurrentURIMetaData")), QStringLiteral("<DIDL-Lite/>"));
    EXPECT_TRUE(session->playing());

    // Paused, a failing Play is reported and the address is left alone.
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return !session->playing(); }));
    // The place is read again once the Pause has landed; that question is
    // not the Play's.
    const qsizetype paused = tv.actions().lastIndexOf(QStringLiteral("Pause"));
    ASSERT_TRUE(waitFor([&] { return tv.actions().mid(paused).contains(QStringLiteral("GetPositionInfo")); }));
    tv.setFailing({QStringLiteral("Play")});
    owner.events.clear();
    before = tv.actions().size();
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return !owner.events.isEmpty(); }));
    settle(200);
    EXPECT_EQ(owner.events, QStringList{QStringLiteral("stopped")});
    EXPECT_EQ(tv.actions().mid(before), (QStringList{QStringLiteral("Play"), QStringLiteral("GetTransportInfo")}))
        << "the state is read again before the failure is reported";

    // After the end, an address the renderer refuses ends in the Play failure, once.
    tv.setFailing({});
    session->playPause();
    playToTheEnd();
    tv.setFailing({QStringLiteral("SetAVTransportURI")});
    owner.events.clear();
    before = tv.actions().size();
    session->playPause();
    ASSERT_TRUE(waitFor([&] { return !owner.events.isEmpty(); }));
    settle(200);
    EXPECT_EQ(owner.events, QStringList{QStringLiteral("stopped")});
    EXPECT_EQ(tv.actions().mid(before), (QStringList{QStringLiteral("Play"), QStringLiteral("SetAVTransportURI"),
                                                     QStringLiteral("GetTransportInfo")}));
    EXPECT_FALSE(session->playing());
    session->setDelegate(nullptr);
}

TEST_F(RendererSessionTest, VideoOpenFailureAndAnOwnerThatLeftBeforeTheAnswer)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    tv.setFailing({QStringLiteral("SetAVTransportURI")});
    VideoOwner owner;
    auto session = RemoteHelper::initWithRenderer(tv.uuid(), QStringLiteral("http://127.0.0.1:9/404"), QString());
    session->setDelegate(&owner);
    session->activate();
    ASSERT_TRUE(waitFor([&] { return !owner.events.isEmpty(); }));
    EXPECT_EQ(owner.events, QStringList{QStringLiteral("failed")});
    EXPECT_EQ(tv.count(QStringLiteral("Play")), 0);

    // The owner lets the session go before the address is set: no Play follows.
    tv.setFailing({});
    tv.setSlowActions({QStringLiteral("SetAVTransportURI")}, 300);
    auto dropped = RemoteHelper::initWithRenderer(tv.uuid(), QStringLiteral("http://127.0.0.1:9/v.mp4"), QString());
    dropped->activate();
    dropped.reset();
    settle(600);
    EXPECT_EQ(tv.count(QStringLiteral("SetAVTransportURI")), 2);
    EXPECT_EQ(tv.count(QStringLiteral("Play")), 0);
}

TEST_F(RendererSessionTest, MusicSessionStatesCadenceAndAnchors)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    EXPECT_FALSE(KDRemoteHelper::create(tv.uuid(), std::nullopt, std::nullopt)) << "no address, no session";
    EXPECT_FALSE(KDRemoteHelper::create(std::nullopt, QStringLiteral("http://x/a.mp3"), std::nullopt));

    tv.setPosition(0, 200);
    auto session = KDRemoteHelper::create(tv.uuid(), QStringLiteral("http://127.0.0.1:9/a.mp3"), std::nullopt);
    ASSERT_TRUE(session);
    MusicOwner owner(session.get());
    session->setDelegate(&owner);
    session->open();
    ASSERT_TRUE(waitFor([&] { return session->state() == S::playing; }));
    EXPECT_EQ(owner.states, (QList<S>{S::activating, S::playing}));
    EXPECT_EQ(session->position(), 0);

    tick(2);
    EXPECT_EQ(tv.count(QStringLiteral("GetPositionInfo")), 0);
    tick();
    EXPECT_EQ(tv.count(QStringLiteral("GetPositionInfo")), 1);
    EXPECT_EQ(tv.count(QStringLiteral("GetTransportInfo")), 1);
    EXPECT_EQ(session->duration(), 200);

    // Seek to 90: the next tick reports 90.
    tv.setPosition(90, 200);
    session->seek(89);
    owner.positions.clear();
    tick();
    EXPECT_EQ(owner.positions.value(0), 90);

    // Pause at 30, resume a minute later: 30 while paused, on from 30 after.
    tv.setPosition(30, 200);
    tick(6); // a position answer anchors at 30
    const qint64 anchored = session->position();
    session->togglePlayPause();
    ASSERT_TRUE(waitFor([&] { return session->state() == S::paused; }));
    tick(60);
    EXPECT_EQ(session->position(), anchored);
    session->togglePlayPause();
    ASSERT_TRUE(waitFor([&] { return session->state() == S::playing; }));
    EXPECT_EQ(session->position(), anchored);

    // Every tick in the last 4 s; "STOPPED" finishes the track.
    tv.setPosition(195, 200);
    tick(6);
    ASSERT_GE(session->position(), 196);
    const int before = tv.count(QStringLiteral("GetTransportInfo"));
    tick(2);
    EXPECT_EQ(tv.count(QStringLiteral("GetTransportInfo")), before + 2);
    tv.setState(QStringLiteral("STOPPED"));
    tick();
    EXPECT_EQ(session->state(), S::finished);
    EXPECT_EQ(owner.states.last(), S::finished);
    EXPECT_FALSE(session->isTicking());
    session->setDelegate(nullptr);
}

TEST_F(RendererSessionTest, MusicTickComesBackAfterAStoppedSeenWhilePaused)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    tv.setPosition(5, 100);
    auto session = KDRemoteHelper::create(tv.uuid(), QStringLiteral("http://127.0.0.1:9/a.mp3"), QString());
    MusicOwner owner(session.get());
    session->setDelegate(&owner);
    session->open();
    ASSERT_TRUE(waitFor([&] { return session->state() == S::playing; }));
    // A state request leaves at the third tick; its "STOPPED" answer comes
    // back only after the user paused.
    tv.setSlowActions({QStringLiteral("GetTransportInfo")}, 400);
    tv.setState(QStringLiteral("STOPPED"));
    KDRendererClock::advance(3.0);
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("GetTransportInfo")) == 1; }));
    session->togglePlayPause();
    ASSERT_TRUE(waitFor([&] { return session->state() == S::paused; }));
    settle(600);
    EXPECT_EQ(session->state(), S::paused);
    tv.setSlowActions({}, 0);
    session->togglePlayPause();
    ASSERT_TRUE(waitFor([&] { return session->state() == S::playing; }));
    EXPECT_TRUE(session->isTicking());
    owner.positions.clear();
    tick(3);
    EXPECT_EQ(owner.positions.size(), 3) << "position reports go on after resuming";
    session->setDelegate(nullptr);
}

TEST_F(RendererSessionTest, MusicStopWhileActivatingSendsNoPlayAndStopWhilePlayingWaitsBoundedly)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    for (const bool openFails : {false, true}) {
        tv.setFailing(openFails ? QSet<QString>{QStringLiteral("SetAVTransportURI")} : QSet<QString>{});
        tv.setSlowActions({QStringLiteral("SetAVTransportURI")}, 200);
        auto session = KDRemoteHelper::create(tv.uuid(), QStringLiteral("http://127.0.0.1:9/a.mp3"), QString());
        MusicOwner owner(session.get());
        session->setDelegate(&owner);
        session->open();
        session->stop();
        ASSERT_TRUE(waitFor([&] { return session->state() == S::stopped; }));
        EXPECT_EQ(owner.states, (QList<S>{S::activating, S::deactivating, S::stopped}));
        session->setDelegate(nullptr);
    }
    EXPECT_EQ(tv.count(QStringLiteral("Play")), 0);
    EXPECT_EQ(tv.count(QStringLiteral("Stop")), 0);
    tv.setFailing({});
    tv.setSlowActions({}, 0);

    // Playing (renderer state 2): the next idle event ends the stop, or 5 s without one.
    for (const bool event : {true, false}) {
        auto session = KDRemoteHelper::create(tv.uuid(), QStringLiteral("http://127.0.0.1:9/a.mp3"), QString());
        MusicOwner owner(session.get());
        session->setDelegate(&owner);
        session->open();
        ASSERT_TRUE(waitFor([&] { return session->state() == S::playing; }));
        ASSERT_TRUE(tv.sendState("PLAYING", KDDLNARendererStatePlaying));
        session->stop();
        ASSERT_TRUE(waitFor([&] { return tv.actions().endsWith(QStringLiteral("Stop")); }));
        tv.setState(QStringLiteral("PLAYING")); // it goes on saying so
        settle(80);
        EXPECT_EQ(session->state(), S::deactivating);
        ASSERT_TRUE(tv.sendState("TRANSITIONING", KDDLNARendererStateTransitioning));
        EXPECT_EQ(session->state(), S::deactivating) << "only an idle state ends it";
        if (event) {
            ASSERT_TRUE(tv.sendState("STOPPED", KDDLNARendererStateStopped));
        } else {
            tick(4);
            EXPECT_EQ(session->state(), S::deactivating);
            tick(1);
        }
        EXPECT_EQ(session->state(), S::stopped);
        session->setDelegate(nullptr);
    }
}

TEST_F(RendererSessionTest, PictureSessionShowsAndStops)
{
    FakeRenderer tv;
    ASSERT_TRUE(tv.join());
    PictureOwner owner;
    auto session = SimpleRemoteHelper::initWithRenderer(QString(), QString(), QString());
    session->setDelegate(&owner);
    session->setRenderer(tv.uuid());
    session->deactivate();
    ASSERT_TRUE(waitFor([&] { return owner.events == QStringList{QStringLiteral("closed")}; }));
    session->setUrl(QStringLiteral("http://127.0.0.1:9/p.jpg"));
    session->setDidl(QStringLiteral("<DIDL-Lite>p</DIDL-Lite>"));
    session->activate();
    ASSERT_TRUE(waitFor([&] { return owner.events.size() == 2; }));
    EXPECT_EQ(owner.events.last(), QStringLiteral("opened"));
    EXPECT_EQ(tv.actions(), (QStringList{QStringLiteral("Stop"), QStringLiteral("SetAVTransportURI"), QStringLiteral("Play")}));
    const auto set = tv.requestsOf(QStringLiteral("SetAVTransportURI")).value(0);
    EXPECT_EQ(set.arguments.value(QStringLiteral("CurrentURI")), QStringLiteral("http://127.0.0.1:9/p.jpg"));
    EXPECT_EQ(set.arguments.value(QStringLiteral("CurrentURIMetaData")), QStringLiteral("<DIDL-Lite>p</DIDL-Lite>"));

    // A refused Play still completes the open; a refused address does not.
    tv.setFailing({QStringLiteral("Play")});
    session->activate();
    ASSERT_TRUE(waitFor([&] { return owner.events.size() == 3; }));
    EXPECT_EQ(owner.events.last(), QStringLiteral("opened"));
    tv.setFailing({QStringLiteral("SetAVTransportURI")});
    session->activate();
    ASSERT_TRUE(waitFor([&] { return owner.events.size() == 4; }));
    EXPECT_EQ(owner.events.last(), QStringLiteral("open failed"));

    // A busy renderer without events: the stop still completes within 5 s.
    tv.setFailing({});
    ASSERT_TRUE(tv.sendState("PLAYING", KDDLNARendererStatePlaying));
    const int stops = tv.count(QStringLiteral("Stop"));
    session->deactivate();
    ASSERT_TRUE(waitFor([&] { return tv.count(QStringLiteral("Stop")) == stops + 1 && session->waitingStopState(); }));
    tv.setState(QStringLiteral("PLAYING")); // it goes on saying so
    const int closed = int(owner.events.count(QStringLiteral("closed")));
    tick(4);
    EXPECT_EQ(owner.events.count(QStringLiteral("closed")), closed);
    EXPECT_GE(tv.count(QStringLiteral("GetTransportInfo")), 3) << "asked while waiting";
    tick(1);
    EXPECT_EQ(owner.events.count(QStringLiteral("closed")), closed + 1);
    session->setDelegate(nullptr);
}
