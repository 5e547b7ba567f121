#include "platform/foundation/AppHome.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using foundation::AppHome;

namespace {

// Restores the process home when a test points it elsewhere.
struct HomeGuard {
    QString saved = AppHome::path();
    ~HomeGuard() { AppHome::setPath(saved); }
};

} // namespace

TEST(AppHome, EnsureCreatesEveryStandardFolder)
{
    HomeGuard guard;
    QTemporaryDir tmp;
    AppHome::setPath(tmp.path() + "/nested/home");
    QString error;
    ASSERT_TRUE(AppHome::ensure(&error)) << error.toStdString();
    for (const QString& folder : {AppHome::documentsPath(), AppHome::preferencesPath(), AppHome::cachesPath(),
                                  AppHome::applicationSupportPath(), AppHome::tmpPath()})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_EQ(AppHome::applicationSupportPath(), tmp.path() + "/nested/home/Library/Application Support");
    // Nothing of the write probe is left behind.
    EXPECT_TRUE(QDir(AppHome::tmpPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(AppHome, UnwritableHomeFailsWithAMessage)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root can write any folder";
    HomeGuard guard;
    QTemporaryDir tmp;
    ASSERT_EQ(chmod(tmp.path().toLocal8Bit().constData(), 0500), 0);
    AppHome::setPath(tmp.path() + "/home");
    QString error;
    EXPECT_FALSE(AppHome::ensure(&error));
    EXPECT_FALSE(error.isEmpty());
    chmod(tmp.path().toLocal8Bit().constData(), 0700);
}

TEST(AppHome, HomeThatIsAFileFailsWithAMessage)
{
    HomeGuard guard;
    QTemporaryDir tmp;
    QFile file(tmp.path() + "/home");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    AppHome::setPath(file.fileName());
    QString error;
    EXPECT_FALSE(AppHome::ensure(&error));
    EXPECT_TRUE(error.contains(file.fileName())) << error.toStdString();
}
