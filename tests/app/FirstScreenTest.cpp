// The first screen the application shows (the window the delegate makes, as
// the binary's start makes it) matches a picture of it kept beside this test:
// the default background and icon set, and a user's picked picture with
// another icon set. Pictures are compared at half size with a tolerance for
// anti-aliasing and scaling, so a missing or wrongly sized background, a
// missing icon or a moved row fails while a different smoothing does not.
// VANTROC_UPDATE_FIXTURES=1 writes the pictures anew instead of comparing.
#include "support/TestPaths.h"
#include "app/KDAppDelegate.h"
#include "app/KDBackgrounder.h"
#include "app/KDMainViewController.h"
#include "model/KDIconsManager.h"
#include "model/KDUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QSize kWindowSize(1024, 768);
const QSize kComparedSize(512, 384);

QString fixturePath(const QString& name)
{
    return testpaths::sourceDir() + QStringLiteral("/tests/app/fixtures/") + name;
}

// A picture with large soft areas and a few sharp shapes, the kind a user
// picks from a photo folder, deterministic from run to run.
QImage pickedPicture()
{
    QImage picture(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, QColor(180, 60, 40));
    gradient.setColorAt(0.5, QColor(230, 180, 60));
    gradient.setColorAt(1, QColor(40, 90, 160));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 120, 60));
    painter.drawRect(QRect(100, 700, 500, 400));
    painter.setBrush(QColor(250, 250, 240));
    painter.drawRect(QRect(1000, 150, 450, 300));
    return picture;
}

struct Difference {
    double meanLevels = 0;     // mean absolute difference per channel, 0-255
    double farFraction = 0;    // share of pixels with a channel off by more than 48
};

Difference compare(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    qint64 far = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const int dr = std::abs(qRed(p[column]) - qRed(q[column]));
            const int dg = std::abs(qGreen(p[column]) - qGreen(q[column]));
            const int db = std::abs(qBlue(p[column]) - qBlue(q[column]));
            total += dr + dg + db;
            if (std::max({dr, dg, db}) > 48)
                ++far;
        }
    }
    const double pixels = double(x.width()) * x.height();
    return {total / (pixels * 3), double(far) / pixels};
}

struct FirstScreenCase {
    const char* fixture;
    bool pickedBackground;
    const char* iconSet; // empty: the device's default
};

class FirstScreen : public ::testing::TestWithParam<FirstScreenCase> {
protected:
    void SetUp() override
    {
        ui::Animation::setAnimationsEnabled(false);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDMainViewController::setSafeAreaInsets({});
    }
    void TearDown() override
    {
        delegate.closeMainWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Later tests start from the default background and icons again.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            QString::fromLatin1(KDBackgrounder::BackgroundNameKey));
        KDIconsManager::resetShared();
    }

    testsupport::TestHome home;
    KDAppDelegate delegate;
};

TEST_P(FirstScreen, ShowsTheUsersBackgroundAndIconsAsBefore)
{
    const FirstScreenCase& c = GetParam();
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    if (c.pickedBackground) {
        const QString path = KDUtils::applicationSupportFile(QString::fromLatin1(KDBackgrounder::PickedPictureFile));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(pickedPicture().save(path, "PNG"));
        defaults.setObject(QString::fromLatin1(KDBackgrounder::GalleryName),
                           QString::fromLatin1(KDBackgrounder::BackgroundNameKey));
    }
    if (*c.iconSet)
        defaults.setObject(QString::fromLatin1(c.iconSet), KDIconsManager::iconsSetKey());
    KDIconsManager::resetShared();

    ui::Window* window = delegate.makeMainWindow();
    window->widget()->resize(kWindowSize);
    window->makeKeyAndVisible();
    QCoreApplication::processEvents();
    const QImage shown = window->widget()->grab().toImage().scaled(kComparedSize, Qt::IgnoreAspectRatio,
                                                                   Qt::SmoothTransformation);
    ASSERT_FALSE(shown.isNull());

    const QString path = fixturePath(QString::fromLatin1(c.fixture));
    if (qEnvironmentVariableIntValue("VANTROC_UPDATE_FIXTURES") == 1) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(shown.save(path, "PNG"));
        GTEST_SKIP() << "wrote " << path.toStdString();
    }
    const QImage expected(path);
    ASSERT_FALSE(expected.isNull()) << path.toStdString();
    ASSERT_EQ(expected.size(), shown.size());
    const Difference d = compare(expected, shown);
    EXPECT_LT(d.meanLevels, 2.0) << c.fixture;
    EXPECT_LT(d.farFraction, 0.0005) << c.fixture;
    if (d.meanLevels >= 2.0 || d.farFraction >= 0.0005) {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        shown.save(folder + QStringLiteral("/differs-") + QString::fromLatin1(c.fixture));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstScreen,
                         ::testing::Values(FirstScreenCase{"first-screen-default.png", false, ""},
                                           FirstScreenCase{"first-screen-picked-aqua.png", true, "Aqua"}),
                         [](const ::testing::TestParamInfo<FirstScreenCase>& info) {
                             return info.param.pickedBackground ? std::string("PickedPictureAndAquaIcons")
                                                                : std::string("Defaults");
                         });

} // namespace
