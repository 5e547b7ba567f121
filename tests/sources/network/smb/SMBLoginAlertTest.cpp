// The login alert of a discovered SMB host, driven as a user would: it shows
// the remembered values when asked to change them, "Login" then "Yes"
// remembers what was typed and opens with it, "Anonymous Login" then "No"
// opens without credentials and forgets what was remembered, and "Cancel"
// opens nothing.
#include "access/smb/KDRSSecrets.h"
#include "model/KNUtils.h"
#include "platform/security/Keychain.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "sources/network/smb/KDAuthenticateSMBCommand.h"
#include "support/FakeKeychainStore.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class SMBLoginAlertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::FakeKeychainStore::install();
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
    }
    void TearDown() override
    {
        while (root->presentedViewController())
            root->dismissViewController();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
        security::Keychain::resetShared();
    }
    static ui::AlertController* topAlert()
    {
        return qobject_cast<ui::AlertController*>(KNUtils::topViewController());
    }
    static int action(ui::AlertController* alert, const QString& title)
    {
        const auto actions = alert->actions();
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->title() == title)
                return i;
        return -1;
    }

    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController; // owned by the window
};

TEST_F(SMBLoginAlertTest, LoginRememberAnonymousAndCancelFollowTheAnswers)
{
    const QString host = QStringLiteral("nas");
    KDRSSecrets::setString(QStringLiteral("old"), KDAuthenticateSMBCommand::userKey(host));
    KDRSSecrets::setString(QStringLiteral("oldpw"), KDAuthenticateSMBCommand::passwordKey(host));
    auto change = KDAuthenticateSMBCommand::commandWithName(QStringLiteral("NAS"), host, true);
    EXPECT_EQ(change->name(), QStringLiteral("Change User / Password"));
    QList<QVariant> opened;
    const auto block = [&](const QVariant& info) { opened << info; };

    // Asked to change: the alert shows what is remembered.
    change->executeAndLoadWithMedia(nullptr, block);
    ui::AlertController* login = topAlert();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->title(), QStringLiteral("Connect to server"));
    EXPECT_EQ(login->message(), QStringLiteral("NAS"));
    ASSERT_EQ(login->textFields().size(), 2);
    EXPECT_EQ(login->textFields()[0]->text(), QStringLiteral("old"));
    EXPECT_EQ(login->textFields()[1]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(action(login, "Login"), 0);
    EXPECT_EQ(action(login, "Anonymous Login"), 1);
    EXPECT_EQ(action(login, "Cancel"), 2);

    // Cancel: nothing opens.
    login->performAction(action(login, "Cancel"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(topAlert());

    // Login with new values, "Yes": remembered and opened with.
    change->executeAndLoadWithMedia(nullptr, block);
    login = topAlert();
    ASSERT_TRUE(login);
    login->textFields()[0]->setText(QStringLiteral("a;b"));
    login->textFields()[1]->setText(QStringLiteral("new pw"));
    login->performAction(action(login, "Login"));
    ui::AlertController* remember = topAlert();
    ASSERT_TRUE(remember);
    EXPECT_EQ(remember->title(), QStringLiteral("Remember credential info?\n"));
    remember->performAction(action(remember, "Yes"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toMap(), (QVariantMap{{"User", "a;b"}, {"Password", "new pw"}}));
    EXPECT_EQ(KDAuthenticateSMBCommand::userForHost(host), QStringLiteral("a;b"));

    // Anonymous, "No": opened without credentials, nothing remembered.
    change->executeAndLoadWithMedia(nullptr, block);
    login = topAlert();
    ASSERT_TRUE(login);
    login->performAction(action(login, "Anonymous Login"));
    remember = topAlert();
    ASSERT_TRUE(remember);
    EXPECT_EQ(remember->title(), QStringLiteral("Always login anonymously?\n"));
    remember->performAction(action(remember, "No"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_FALSE(opened[1].isValid());
    EXPECT_TRUE(KDRSSecrets::stringForKey(KDAuthenticateSMBCommand::userKey(host)).isNull());

    // Nothing remembered now: opening without changing asks again.
    auto open = KDAuthenticateSMBCommand::commandWithName(QStringLiteral("NAS"), host, false);
    open->executeAndLoadWithMedia(nullptr, block);
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->textFields()[0]->text(), QString());
    EXPECT_EQ(opened.size(), 2);
}

} // namespace
