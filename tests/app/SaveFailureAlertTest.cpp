// The alert that tells the user that what they change is not being saved: one
// warning for a run of failed saves, whatever their number, kind or thread,
// saying what cannot be saved and why; another only after everything was
// saved again and a save fails anew. The real program on a full disk is in
// FullDiskTest.cpp.
#include "app/KDSaveFailureAlert.h"
#include "model/KNAlertController.h"
#include "platform/foundation/FailedSaves.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/TestHome.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

using foundation::FailedSaves;

namespace {

const QString kSettings = QStringLiteral("/nowhere/Library/Preferences/com.vantroc.Vantroc.plist");
const QString kSecrets = QStringLiteral("/nowhere/Library/Keychain/secrets.json");
const QString kFull = QStringLiteral("No space left on device");

class SaveFailureAlertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&window);
        window.widget()->resize(800, 600);
        window.widget()->show();
    }
    void TearDown() override
    {
        FailedSaves::forget(kSettings);
        FailedSaves::forget(kSecrets);
        for (KNAlertController* alert : shownAlerts())
            alert->dismissViewControllerAnimated(false);
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
    }

    static QList<KNAlertController*> shownAlerts()
    {
        QList<KNAlertController*> alerts;
        for (ui::Window* w : ui::Application::windows()) {
            if (!w->rootViewController())
                continue;
            if (auto* alert = qobject_cast<KNAlertController*>(w->rootViewController()->presentedViewController()))
                alerts.append(alert);
        }
        return alerts;
    }
    static QStringList shown()
    {
        QStringList texts;
        for (KNAlertController* alert : shownAlerts())
            texts << alert->title() + QStringLiteral(": ") + alert->message();
        return texts;
    }

    testsupport::TestHome home;
    ui::Window window;
};

TEST_F(SaveFailureAlertTest, OneWarningForARunOfFailuresAndAnotherOnlyAfterEverythingWasSaved)
{
    KDSaveFailureAlert listener;
    // The settings fail on the write queue's thread, then the secrets, then the settings again.
    std::thread([] { FailedSaves::failed(kSettings, FailedSaves::Kind::Settings, kFull, [] {}); }).join();
    FailedSaves::failed(kSecrets, FailedSaves::Kind::Secrets, kFull, [] {});
    FailedSaves::failed(kSettings, FailedSaves::Kind::Settings, kFull, [] {});
    ASSERT_TRUE(QTest::qWaitFor([] { return !shown().isEmpty(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(shown(), QStringList {"Warning: Vantroc cannot save its settings: No space left on device"});

    // The settings land, the secrets still fail: nothing new to tell.
    FailedSaves::succeeded(kSettings);
    FailedSaves::failed(kSecrets, FailedSaves::Kind::Secrets, kFull, [] {});
    QTest::qWait(100);
    EXPECT_EQ(shown().size(), 1);

    // Everything saved, then the secrets fail anew: told again, about them.
    FailedSaves::succeeded(kSecrets);
    FailedSaves::failed(kSecrets, FailedSaves::Kind::Secrets, QStringLiteral("Disk quota exceeded"), [] {});
    ASSERT_TRUE(QTest::qWaitFor([] { return shown().size() == 2; }, 5000));
    EXPECT_TRUE(shown().contains(QStringLiteral("Warning: Vantroc cannot save its passwords: Disk quota exceeded")))
        << shown().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SaveFailureAlertTest, NothingIsShownOnceTheListenerHasGone)
{
    {
        KDSaveFailureAlert listener;
    }
    FailedSaves::failed(kSettings, FailedSaves::Kind::Settings, kFull, [] {});
    QTest::qWait(100);
    EXPECT_TRUE(shown().isEmpty());
}

} // namespace
