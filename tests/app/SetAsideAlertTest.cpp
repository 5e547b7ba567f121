// Stored files that could not be read are set aside, and the user is told
// once which and where they went: those found while the program started, when
// the window is up, and a later one as it happens.
#include "app/KDSetAsideAlert.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/foundation/SetAsideFiles.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int kAlertWaitMs = 5000;

KNAlertController* shownAlert()
{
    return qobject_cast<KNAlertController*>(KNUtils::topViewController());
}

// The text as read, without the marks where long names may break.
QString readText(const KNAlertController* alert)
{
    QString text = alert->message();
    return text.remove(QChar(0x200B));
}

TEST(SetAsideAlert, DamagedPreferencesAreToldOnceWithWhereTheyWent)
{
    testsupport::TestHome home;
    foundation::SetAsideFiles::take();
    const QString preferences = foundation::UserDefaults::standardUserDefaults().filePath();
    foundation::UserDefaults::resetStandardUserDefaults();
    {
        QFile damaged(preferences);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("bplist00 this is no property list");
    }
    foundation::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("anything")); // loads it

    ui::Window window;
    ui::Application::setKeyWindow(&window);
    window.widget()->resize(1024, 768);
    window.setRootViewController(new ui::ViewController);
    window.widget()->show();
    {
        KDSetAsideAlert alert;
        ASSERT_TRUE(QTest::qWaitFor([] { return shownAlert() != nullptr; }, kAlertWaitMs)) << "nothing was said";
        KNAlertController* told = shownAlert();
        const QString text = readText(told);
        EXPECT_EQ(told->title(), QStringLiteral("Warning"));
        const QString name = QFileInfo(preferences).fileName();
        EXPECT_TRUE(text.contains(QStringLiteral("Library/Preferences/") + name + QStringLiteral(" (not a property list)")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("was moved to Library/Preferences/") + name + QStringLiteral(".corrupt-")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(home.path())) << "paths in the home are written from there";
        testsupport::saveScreenshot(window.widget(), QStringLiteral("set-aside-preferences.png"));
        told->dismissViewControllerAnimated(false);
        ASSERT_TRUE(QTest::qWaitFor([] { return shownAlert() == nullptr; }, kAlertWaitMs));

        // Told once: nothing more to say until another file is set aside.
        EXPECT_FALSE(KDSetAsideAlert::showListed());
        EXPECT_EQ(shownAlert(), nullptr);

        // One set aside later (the secrets file at its next change) is told as it happens.
        foundation::SetAsideFiles::record(home.path() + QStringLiteral("/Library/Keychain/secrets.json"),
                                          home.path() + QStringLiteral("/Library/Keychain/secrets.json.damaged-1"),
                                          QStringLiteral("not a secrets file"));
        ASSERT_TRUE(QTest::qWaitFor([] { return shownAlert() != nullptr; }, kAlertWaitMs));
        EXPECT_TRUE(readText(shownAlert()).contains(
            QStringLiteral("Library/Keychain/secrets.json (not a secrets file) was moved to Library/Keychain/secrets.json.damaged-1")))
            << shownAlert()->message().toStdString();
        shownAlert()->dismissViewControllerAnimated(false);
    }
    ui::Application::setKeyWindow(nullptr);
}

} // namespace
