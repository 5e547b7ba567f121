#pragma once

// What the file-manager and folder-picker tests share: a private home with a
// Documents folder to fill, an application window with a root screen, and
// access to the one-call error alerts.

#include "model/KDUtils.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sources/local/KDFileManager.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filemanagertest {

class DocumentsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Animation::setAnimationsEnabled(false);
        KDFileManager::setState(0);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->show();
        ASSERT_TRUE(QDir().mkpath(documents()));
    }
    void TearDown() override
    {
        for (int i = 0; i < 10 && errorAlert(); ++i)
            errorAlert()->dismissViewController();
        if (root->presentedViewController())
            root->dismissViewController();
        ui::Application::setKeyWindow(nullptr);
        KDFileManager::setState(0);
        ui::Animation::setAnimationsEnabled(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString documents() const { return KDUtils::documentsFolder(QString()); }
    QString doc(const QString& relative) const { return documents() + QLatin1Char('/') + relative; }

    void makeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(doc(relative))) << relative.toStdString(); }
    void makeFile(const QString& relative)
    {
        QFile f(doc(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << relative.toStdString();
        f.write("data");
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(doc(relative)); }
    // Entries by their bytes, for names that are not valid UTF-8 (which Qt
    // would decode to another name).
    QByteArray raw(const QByteArray& relative) const { return QFile::encodeName(documents()) + '/' + relative; }
    void makeRawFile(const QByteArray& relative)
    {
        const int fd = ::open(raw(relative).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative.constData();
        ASSERT_EQ(::write(fd, "data", 4), 4);
        ::close(fd);
    }
    void makeRawFolder(const QByteArray& relative) { ASSERT_EQ(::mkdir(raw(relative).constData(), 0755), 0); }
    bool rawExists(const QByteArray& relative) const
    {
        struct stat st;
        return ::lstat(raw(relative).constData(), &st) == 0;
    }

    // The error alert on top, nullptr when none is up.
    static KNAlertController* errorAlert() { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }
    // The message of the error alert on top (a null string when none), which is closed.
    static QString takeError()
    {
        KNAlertController* alert = errorAlert();
        if (!alert)
            return QString();
        EXPECT_EQ(alert->title(), QStringLiteral("Error"));
        const QString message = alert->message();
        alert->dismissViewController();
        return message;
    }

    // Presents a navigation controller with `screen` at its root, as the
    // toolbar does.
    ui::NavigationController* present(ui::ViewController* screen)
    {
        auto* navigation = new ui::NavigationController(screen);
        navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
        navigation->setPreferredContentSize(QSizeF(600, 600 + ui::NavigationController::NavigationBarHeight));
        EXPECT_TRUE(root->presentViewController(navigation));
        return navigation;
    }

    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController; // owned by the window
};

} // namespace filemanagertest
