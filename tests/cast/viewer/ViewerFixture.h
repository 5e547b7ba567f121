/*
 * Sets up and tears down the surroundings for photo browser tests: a 1024 by 768 key window,
 * freshly reset shared stores and picture files with matching records. A test writes pictures,
 * hands their records to the program, and then finds the opened browser as the top view
 * controller. The helpers read titles, pages and loaded images from that browser, and shownPage()
 * runs the event loop while it waits. Teardown closes browsers before it drops the key window and
 * the shared objects.
 */
#pragma once

#include "access/local/KDLocalURL.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAnalytics.h"
#include "model/KNUtils.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ProgressRing.h"
#include "platform/ui/Window.h"
#include "settings/KDGeneralSettings.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"
#include "viewer/KDTitleView.h"
#include "viewer/ZGPhotoBrowser.h"
#include "viewer/ZGZoomingScrollView.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// A main window with a root screen, a private home with pictures made in
// Documents, and helpers to find and drive the browser that opens.
class ViewerTest : public ::testing::Test {
protected:
    // The fixture's members already exist here, so `home` is in place before the shared objects
    // are reset and created anew.
    void SetUp() override
    {
        KNAnalytics::configure();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDGeneralSettings::resetShared();
        KDGeneralSettings::shared().setSaveHistory(true);
        imageloader::ImageLoader::resetShared();
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(new ui::ViewController);
        window.widget()->resize(1024, 768);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Runs first, while the window is still the key window and its top view controller can be
        // looked up.
        closeBrowser();
        // The fixture's own window is a member and dies with the fixture; deleting it here would
        // destroy it twice.
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
        // Objects released with deleteLater() wait for the event loop, so they are flushed before
        // the shared objects go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        // The idiom and insets are static, so a test's change would otherwise carry over into the
        // next test.
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        ui::Device::setSafeAreaInsets({});
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        imageloader::ImageLoader::resetShared();
    }

    // A picture of `size` in Documents, its colour told by `hue`.
    QString documentsPicture(const QString& name, const QSize& size = {400, 300}, int hue = 0)
    {
        QImage image = testsupport::markedPicture(size);
        // For 400 by 300 this fills 200 by 150 at (100, 75). The temporary painter ends with the
        // statement, before the image is encoded.
        QPainter(&image).fillRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2,
                                  QColor::fromHsv(hue % 360, 200, 230));
        QDir().mkpath(home.documents());
        const QString path = QDir(home.documents()).filePath(name);
        // The match is case sensitive: "a.png" is written as PNG, any other ending as JPEG.
        testsupport::writeFile(path, testsupport::encoded(image, name.endsWith(".png") ? "png" : "jpg"));
        return path;
    }

    // A Documents record of the file `name`, as the Documents list makes it.
    static KDMediaInfoPtr documentsRecord(const QString& name)
    {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeImage);
        media->setLocation(KDMediaLocationDocuments);
        media->setFilename(name);
        media->setTitle(QFileInfo(name).completeBaseName());
        media->setMime(QStringLiteral("image/jpeg"));
        media->setUrl(KDLocalURL::initWithFilePath(name));
        return media;
    }

    // `count` Documents pictures p01.jpg... and their records.
    QList<KDMediaInfoPtr> documentsPictures(int count, const QSize& size = {400, 300})
    {
        QList<KDMediaInfoPtr> records;
        for (int i = 1; i <= count; ++i) {
            // Pads to two digits: 1 gives p01.jpg, 12 gives p12.jpg. Hues step by 36 degrees, so
            // the eleventh picture repeats the first one's colour.
            const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            documentsPicture(name, size, i * 36);
            records.append(documentsRecord(name));
        }
        return records;
    }

    // Null when something other than a browser is on top, which is what ends the loop in
    // closeBrowser().
    ZGPhotoBrowser* browser() const { return qobject_cast<ZGPhotoBrowser*>(KNUtils::topViewController()); }

    void closeBrowser()
    {
        while (ZGPhotoBrowser* b = browser()) {
            b->dismissViewControllerAnimated(false);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static QString title(ZGPhotoBrowser* b) { return b->titleView()->detailsLabel()->text(); }
    static QString caption(ZGPhotoBrowser* b) { return b->titleView()->label()->text(); }

    // The page at the current position, once its picture shows.
    static ZGZoomingScrollView* shownPage(ZGPhotoBrowser* b)
    {
        // Stays null if nothing shows within ten seconds, so callers must check the result.
        ZGZoomingScrollView* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (ZGZoomingScrollView* page : b->visiblePages())
                    if (page->index() == b->currentIndex() && page->zoomScale() > 0 && !page->imageFrame().isEmpty()) {
                        found = page;
                        return true;
                    }
                return false;
            },
            10000);
        return found;
    }

    // Which positions hold an image now.
    static QList<qsizetype> loadedPositions(ZGPhotoBrowser* b)
    {
        QList<qsizetype> loaded;
        const QList<ZGPhotoPtr> photos = b->displayedPhotos();
        for (qsizetype i = 0; i < photos.size(); ++i)
            if (!photos[i]->underlyingImage().isNull())
                loaded.append(i);
        return loaded;
    }

    static void saveScreenshot(QWidget* widget, const QString& name)
    {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        widget->grab().save(dir + QLatin1Char('/') + name);
    }

    // Declared before the window so that it is destroyed after it.
    testsupport::TestHome home;
    ui::Window window;
};
