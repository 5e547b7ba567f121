/*
 * Checks that AudioSession turns reports about interruptions, routes and volume into signals, and
 * that it picks the right reason when the list of outputs changes. The reports go to the one
 * shared session, with spies connected beforehand, while the choice of reason is a static function
 * fed with plain lists, so no audio device is needed.
 */
#include "platform/media/AudioSession.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using media::AudioSession;
using Reason = AudioSession::RouteChangeReason;

TEST(AudioSessionTest, ReportsReachTheirSignals)
{
    AudioSession* session = AudioSession::shared();
    QSignalSpy began(session, &AudioSession::interruptionBegan);
    QSignalSpy ended(session, &AudioSession::interruptionEnded);
    QSignalSpy route(session, &AudioSession::routeChanged);
    QSignalSpy volume(session, &AudioSession::outputVolumeChanged);

    session->reportInterruption(true);
    session->reportInterruption(false);
    EXPECT_EQ(began.count(), 1);
    EXPECT_EQ(ended.count(), 1);

    session->reportRouteChange(Reason::oldDeviceUnavailable);
    ASSERT_EQ(route.count(), 1);
    EXPECT_EQ(route.at(0).at(0).value<Reason>(), Reason::oldDeviceUnavailable);

    // Volumes are kept within 0...1; an unchanged volume is not reported again.
    session->reportOutputVolume(0.25f);
    session->reportOutputVolume(0.25f);
    // The first 0.25 is signalled, the second is dropped as unchanged, and 3.0 is cut to 1.0 and
    // signalled: two signals from three reports.
    session->reportOutputVolume(3.0f);
    ASSERT_EQ(volume.count(), 2);
    EXPECT_FLOAT_EQ(volume.at(0).at(0).toFloat(), 0.25f);
    EXPECT_FLOAT_EQ(volume.at(1).at(0).toFloat(), 1.0f);
    EXPECT_FLOAT_EQ(session->outputVolume(), 1.0f);
}

TEST(AudioSessionTest, RouteChangeFollowsTheOutputList)
{
    struct Case {
        const char* what;
        QList<QByteArray> before;
        QByteArray defaultBefore;
        QList<QByteArray> after;
        // Empty when the change does not affect the route and nothing should be reported.
        std::optional<Reason> expected;
    };
    // Losing an output matters only if it was the default: "hdmi" going while "speakers" is the
    // default gives no reason. When "usb" is replaced by "bluetooth", one is lost and one is new,
    // and the lost default wins.
    const QList<Case> cases = {
        {"headphones unplugged", {"speakers", "headphones"}, "headphones", {"speakers"}, Reason::oldDeviceUnavailable},
        {"headphones plugged in", {"speakers"}, "speakers", {"speakers", "headphones"}, Reason::newDeviceAvailable},
        {"another output gone", {"speakers", "hdmi"}, "speakers", {"speakers"}, std::nullopt},
        {"no change", {"speakers"}, "speakers", {"speakers"}, std::nullopt},
        {"no default before, a device comes", {}, "", {"speakers"}, Reason::newDeviceAvailable},
        {"default swapped for a new one", {"usb"}, "usb", {"bluetooth"}, Reason::oldDeviceUnavailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioSession::routeChangeForOutputs(c.before, c.defaultBefore, c.after), c.expected) << c.what;
}
