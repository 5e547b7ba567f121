// The real program on a home whose preferences file it may not read (mode
// 000; as root the program runs without the capabilities that pass over file
// permissions, as a user's run would). It says so once at the start, naming
// the file and why (unreadable-preferences-alert.png in the screenshots
// folder, see support/Screenshots.h), never writes over the file, and keeps
// what the user changes: once the user has made the file readable again, the
// changes are saved over what it held, without anything more being changed.
#include "StoredHome.h"

#include "support/DrivenProgram.h"

#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace storedhome;

namespace {

// In the program's process before it starts: file permissions hold for root too.
void withoutPermissionOverride()
{
    if (::geteuid() == 0) {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
}

TEST(UnreadablePreferences, AreToldOnceLeftAsTheyAreAndGetTheChangesOnceTheyCanBeRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    populate(home);
    if (HasFatalFailure())
        return;
    const QString preferences = preferencesFile(home);
    const QByteArray before = contents(preferences);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(QFile::setPermissions(preferences, QFileDevice::Permissions()));

    testsupport::DrivenProgram program;
    ASSERT_TRUE(program.start(home, withoutPermissionOverride)) << program.log().toStdString();
    ASSERT_EQ(program.run({"wait", "Servers"}), "ok") << program.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readable(program.shownTexts()).contains(QStringLiteral("Vantroc cannot read the file")); },
        20000))
        << program.log().toStdString();
    EXPECT_TRUE(readable(program.shownTexts())
                    .contains(QStringLiteral("Vantroc cannot read the file "
                                             "Library/Preferences/com.vantroc.Vantroc.plist: Permission denied.")))
        << program.shownTexts().toStdString();
    EXPECT_TRUE(program.screenshot(QStringLiteral("unreadable-preferences-alert.png")));
    ASSERT_EQ(program.run({"click", "OK"}), "ok");

    addFavourite(program, QStringLiteral("zlast.bin"));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(program.run({"click", "OK"}), "ok");
    // The mode bits as they are (the "user" flags say what this test, root, may do).
    const QFileDevice::Permissions mode = QFileInfo(preferences).permissions()
        & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_EQ(mode, QFileDevice::Permissions()) << "the file is left as it is";
    EXPECT_EQ(contents(preferences), before) << "nothing was written over the file";

    // The user makes the file readable again; nothing more is changed.
    ASSERT_TRUE(QFile::setPermissions(preferences, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_TRUE(QTest::qWaitFor([&] { return contents(preferences) != before; }, 20000))
        << program.log().toStdString();
    ASSERT_EQ(::kill(pid_t(program.process().processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForEnd());
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0) << program.log().toStdString();
    const QByteArray log = program.log();
    EXPECT_EQ(log.count("[KDSaveFailureAlert]"), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("[KDUnsavedQuitAlert]")) << log.toStdString();

    const Stored stored = storedIn(home);
    EXPECT_EQ(stored.favourites, QStringList {"zlast.bin"});
    EXPECT_EQ(stored.earlierSetting, QStringLiteral("kept")) << "what the file held stays";
    EXPECT_EQ(stored.earlierSecret, QStringLiteral("earlier secret"));
}

} // namespace
