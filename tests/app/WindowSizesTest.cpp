// The background fills the whole application window at every size and after
// every resize, still or turning: the window the delegate makes (as the
// program's start makes it) is resized to sizes above and below its first
// 1024 x 768, with the servers screen open and with the Settings popover
// over it, and no part of the window shows the bare window colour behind the
// background. Screenshots of the large window are saved (VANTROC_TEST_SCREENSHOTS,
// else the temporary folder).
#include "app/KDAppDelegate.h"
#include "app/KDBackgrounder.h"
#include "app/KDHierarchyColumn.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDMainViewController.h"
#include "app/KDShadowView.h"
#include "app/KDToolbar.h"
#include "app/KDToolbarButton.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "model/KDIconsManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class WindowSizesTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ui::Animation::setAnimationsEnabled(false);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDMainViewController::setSafeAreaInsets({});
        if (*GetParam())
            foundation::UserDefaults::standardUserDefaults().setObject(
                QString::fromLatin1(GetParam()), QString::fromLatin1(KDBackgrounder::BackgroundNameKey));
    }
    void TearDown() override
    {
        delegate.closeMainWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            QString::fromLatin1(KDBackgrounder::BackgroundNameKey));
        KDIconsManager::resetShared();
        ui::Animation::setAnimationsEnabled(true);
    }

    void resize(const QSize& size)
    {
        window->widget()->resize(size);
        QCoreApplication::processEvents();
    }
    KDMainViewController* main() const { return qobject_cast<KDMainViewController*>(window->rootViewController()); }

    // Every part of the window shows the background (the bare window colour
    // nowhere along a grid over the whole window), and the background's view
    // covers the window.
    void expectBackgroundEverywhere(const QString& name)
    {
        SCOPED_TRACE(name.toStdString());
        QWidget* top = window->widget();
        QCoreApplication::processEvents();
        KDBackgrounder* background = KDBackgrounder::shared();
        const QRect covered(background->mapTo(top, QPoint(0, 0)), background->size());
        EXPECT_TRUE(covered.contains(top->rect())) << "background at " << covered.x() << "," << covered.y() << " "
                                                   << covered.width() << "x" << covered.height();
        const QImage shot = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), top->size() * top->devicePixelRatioF());
        const QColor bare = top->palette().color(QPalette::Window);
        // A popover draws its own light panel.
        QRect popover;
        if (KDToolbar::shared()->currentControllerVisible()) {
            QWidget* panel = KDToolbar::shared()->currentController()->view();
            popover = QRect(panel->mapTo(top, QPoint(0, 0)), panel->size()).adjusted(-20, -20, 20, 20);
        }
        int bareSamples = 0;
        QString first;
        for (int y = 4; y < shot.height(); y += 37)
            for (int x = 4; x < shot.width(); x += 37)
                if (!popover.contains(x, y) && shot.pixelColor(x, y) == bare && bareSamples++ == 0)
                    first = QStringLiteral("%1,%2").arg(x).arg(y);
        EXPECT_EQ(bareSamples, 0) << "the bare window colour shows, first at " << first.toStdString();
        if (HasFailure() || top->width() > 1024)
            testsupport::saveScreenshot(top, name + QStringLiteral(".png"));
    }

    testsupport::TestHome home;
    KDAppDelegate delegate;
    ui::Window* window = nullptr;
};

} // namespace

TEST_P(WindowSizesTest, TheBackgroundFillsTheWindowAtEverySizeOnEveryScreen)
{
    const QString kind = *GetParam() ? QStringLiteral("turning") : QStringLiteral("still");
    window = delegate.makeMainWindow();
    window->makeKeyAndVisible();
    QCoreApplication::processEvents();
    ASSERT_TRUE(main());
    ASSERT_EQ(KDBackgrounder::shared()->isAnimated(), kind == QLatin1String("turning"));

    // Larger than the first size, on the home screen and then on Servers.
    resize(QSize(1600, 1000));
    ASSERT_NO_FATAL_FAILURE(expectBackgroundEverywhere(QStringLiteral("background-%1-home-1600x1000").arg(kind)));
    auto* home = qobject_cast<KDGroupedCollectionViewHolder*>(main()->holder()->columns().first()->collectionView());
    ASSERT_TRUE(home);
    home->collectionView()->layoutIfNeeded();
    ui::CollectionViewCell* servers = home->collectionView()->cellForItemAtIndexPath(ui::IndexPath{0, 0});
    ASSERT_TRUE(servers);
    QTest::mouseClick(servers, Qt::LeftButton, {}, servers->rect().center());
    ASSERT_EQ(main()->holder()->columns().size(), 2);
    ASSERT_NO_FATAL_FAILURE(expectBackgroundEverywhere(QStringLiteral("background-%1-servers-1600x1000").arg(kind)));

    // Settings over it, then resized with the popover open, and closed.
    QTest::mouseClick(KDToolbar::shared()->settingButton(), Qt::LeftButton, {}, QPoint(16, 16));
    ASSERT_TRUE(KDToolbar::shared()->currentControllerVisible());
    ASSERT_NO_FATAL_FAILURE(expectBackgroundEverywhere(QStringLiteral("background-%1-settings-1600x1000").arg(kind)));
    resize(QSize(1920, 1200));
    ASSERT_NO_FATAL_FAILURE(expectBackgroundEverywhere(QStringLiteral("background-%1-settings-1920x1200").arg(kind)));
    KDToolbar::shared()->currentController()->dismissViewControllerAnimated(false);

    // Down, and up again, and a wide short window.
    for (const QSize size : {QSize(800, 600), QSize(1024, 768), QSize(1600, 1000), QSize(2200, 700)}) {
        resize(size);
        ASSERT_NO_FATAL_FAILURE(expectBackgroundEverywhere(
            QStringLiteral("background-%1-servers-%2x%3").arg(kind).arg(size.width()).arg(size.height())));
    }
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, WindowSizesTest, ::testing::Values("", "+Animated+Nebula.jpg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "Turning" : "Still");
                         });
