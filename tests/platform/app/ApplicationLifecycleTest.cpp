// The desktop application's state changes as the delegate's life events.
#include "platform/app/ApplicationLifecycle.h"

#include "platform/app/ApplicationDelegate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingDelegate : public app::ApplicationDelegate {
public:
    void applicationWillResignActive() override { events << "resign"; }
    void applicationDidEnterBackground() override { events << "background"; }
    void applicationWillEnterForeground() override { events << "foreground"; }
    void applicationDidBecomeActive() override { events << "active"; }
    void applicationWillTerminate() override { events << "terminate"; }
    QStringList events;
};

class ApplicationLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { app::ApplicationDelegate::setShared(&m_delegate); }
    void TearDown() override { app::ApplicationDelegate::setShared(nullptr); }
    RecordingDelegate m_delegate;
};

constexpr auto Active = Qt::ApplicationActive;
constexpr auto Inactive = Qt::ApplicationInactive;
constexpr auto Hidden = Qt::ApplicationHidden;
constexpr auto Suspended = Qt::ApplicationSuspended;

} // namespace

TEST_F(ApplicationLifecycleTest, StateChangesBecomeLifeEvents)
{
    const struct {
        const char* name;
        std::vector<Qt::ApplicationState> states;
        QStringList events;
    } cases[] = {
        {"first activation is no return", {Active}, {"active"}},
        {"inactive before the first activation", {Inactive, Hidden, Active}, {"background", "active"}},
        {"return after inactive", {Active, Inactive, Active}, {"active", "resign", "foreground", "active"}},
        {"return after hidden",
         {Active, Hidden, Active},
         {"active", "resign", "background", "foreground", "active"}},
        {"hidden through inactive",
         {Active, Inactive, Hidden, Active},
         {"active", "resign", "background", "foreground", "active"}},
        {"suspended counts as hidden", {Active, Suspended}, {"active", "resign", "background"}},
        {"repeated states are ignored",
         {Active, Active, Inactive, Inactive, Active},
         {"active", "resign", "foreground", "active"}},
        {"every return is told", {Active, Inactive, Active, Inactive, Active},
         {"active", "resign", "foreground", "active", "resign", "foreground", "active"}},
    };
    for (const auto& c : cases) {
        m_delegate.events.clear();
        app::ApplicationLifecycle lifecycle;
        for (Qt::ApplicationState state : c.states)
            lifecycle.stateChanged(state);
        EXPECT_EQ(m_delegate.events, c.events) << c.name;
    }
}

TEST_F(ApplicationLifecycleTest, WithoutDelegateStatesAreStillFollowed)
{
    app::ApplicationDelegate::setShared(nullptr);
    app::ApplicationLifecycle lifecycle;
    lifecycle.stateChanged(Active);
    lifecycle.stateChanged(Inactive);
    app::ApplicationDelegate::setShared(&m_delegate);
    lifecycle.stateChanged(Active);
    EXPECT_EQ(m_delegate.events, (QStringList{"foreground", "active"}));
}

TEST_F(ApplicationLifecycleTest, FollowsTheApplicationUntilDestroyed)
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    {
        app::ApplicationLifecycle lifecycle;
        lifecycle.attach(application);
        EXPECT_EQ(lifecycle.state(), QGuiApplication::applicationState());
        QMetaObject::invokeMethod(application, "aboutToQuit", Qt::DirectConnection);
        EXPECT_TRUE(m_delegate.events.contains("terminate"));
    }
    m_delegate.events.clear();
    QMetaObject::invokeMethod(application, "aboutToQuit", Qt::DirectConnection);
    EXPECT_TRUE(m_delegate.events.isEmpty());
}
