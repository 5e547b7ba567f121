#pragma once

// What the download tests share: a private home with an application window
// (alerts show in it), the downloader dropped after each test, and waits.
#include "library/KDDownloader.h"
#include "library/KDDownloaderUI.h"
#include "library/KDFileDownload.h"
#include "model/KDUtils.h"
#include "model/KNAlertController.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "support/OtherWindows.h"
#include "platform/ui/Window.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace downloadtest {

constexpr int kWait = 30000;
constexpr qint64 MiB = 1048576;

inline QByteArray pattern(qint64 size, int seed = 7)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed + i / 4093) & 0xff);
    return b;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every file under Documents, relative to it, sorted.
inline QStringList documentsFiles()
{
    QStringList all;
    const QDir documents(KDUtils::documentsDirectory());
    QDirIterator it(documents.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all.append(documents.relativeFilePath(it.next()));
    all.sort();
    return all;
}

// Partial files of every session.
inline QStringList partialFiles()
{
    QStringList all;
    QDirIterator it(QDir(foundation::AppHome::applicationSupportPath()).filePath(QStringLiteral("URLSessions")),
                    {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all.append(it.next());
    return all;
}

inline bool waitState(const KDDownloadPtr& download, qint32 state, int ms = kWait)
{
    return QTest::qWaitFor([&] { return download->state() == state; }, ms);
}

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        QDir().mkpath(KDUtils::documentsDirectory());
    }
    void TearDown() override
    {
        KDDownloader::resetShared();
        KDDownloader::setStallTimeoutForTesting(0);
        KDDownloader::setMinimumRateForTesting(0, 0);
        // A failure reported late shows its alert now, and every alert goes
        // with its window: the "Download failed" alert collects the failures
        // while it is up, so one left here would take the next test's.
        testsupport::closeWindowsBesides(window);
        ui::Application::setKeyWindow(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(KDDownloaderUI::currentErrorAlert(), nullptr) << "an alert outlived its test";
    }
    // The "Download failed" alert's message, once one is up.
    QString failedAlertMessage(int lines)
    {
        QString message;
        // The callers check the message, empty when no alert came.
        (void)QTest::qWaitFor(
            [&] {
                auto* alert = qobject_cast<KNAlertController*>(KDDownloaderUI::currentErrorAlert());
                message = alert ? alert->message() : QString();
                return message.count(QLatin1Char('\n')) + 1 >= lines && !message.isEmpty();
            },
            kWait);
        return message;
    }

    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
};

} // namespace downloadtest
