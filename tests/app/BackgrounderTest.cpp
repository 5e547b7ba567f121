// The main-screen background: which picture shows for each setting, the
// turning square of animated backgrounds, storing a picked picture (also
// when the write fails, on a full disk too) and the move of a picked picture
// left in the caches.
#include "app/KDBackgrounder.h"

#include "model/KDUtils.h"
#include "model/KNAlertController.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "support/FullDisk.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <csignal>
#include <sys/resource.h>

namespace {

const char* kKey = KDBackgrounder::BackgroundNameKey;

QImage resourceBackground(const QString& name)
{
    QImageReader reader(QDir(foundation::Resources::resourcePath()).filePath(QStringLiteral("res/backgrounds/") + name));
    reader.setAutoTransform(true);
    return reader.read();
}

// A recognisable picture: the colour encodes the seed.
QImage picture(int seed, QSize size = QSize(48, 32))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(seed * 40 % 256, 200 - seed * 30 % 200, 90));
    return image;
}

bool samePixels(const QImage& a, const QImage& b)
{
    return !a.isNull() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// Whether `shown` is `reference` decoded at another size: both reduced to
// 32 x 32 differ by a few levels at most.
bool showsPicture(const QImage& shown, const QImage& reference)
{
    if (shown.isNull() || reference.isNull())
        return false;
    const QImage a = shown.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage b = reference.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8)
                return false;
        }
    }
    return true;
}

QString storedName()
{
    return foundation::UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(kKey));
}

QString supportPicture()
{
    return KDUtils::applicationSupportFile(QStringLiteral("background.png"));
}
QString cachesPicture()
{
    return KDUtils::cacheFile(QStringLiteral("background.png"));
}

bool writePng(const QString& path, const QImage& image)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

// An application window of 800 x 600 and a main-screen widget of the same
// size that holds the background.
class BackgrounderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Application::setKeyWindow(&window);
        window.widget()->resize(800, 600);
        screen.resize(800, 600);
        screen.show();
    }
    void TearDown() override
    {
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        ui::Application::setKeyWindow(nullptr);
    }

    // A background placed on the screen (loads on the move, as the real one).
    KDBackgrounder* show()
    {
        auto* background = new KDBackgrounder;
        background->setParent(&screen);
        background->show();
        return background;
    }

    QList<KNAlertController*> errorAlerts() const
    {
        QList<KNAlertController*> alerts;
        for (ui::Window* w : ui::Application::windows()) {
            if (w == &window || !w->rootViewController())
                continue;
            if (auto* alert = qobject_cast<KNAlertController*>(w->rootViewController()->presentedViewController()))
                alerts.append(alert);
        }
        return alerts;
    }

    testsupport::TestHome home;
    ui::Window window;
    QWidget screen;
};

} // namespace

TEST_F(BackgrounderTest, WithoutAUsableNameBlueFillsTheScreenAndNothingTurns)
{
    const QImage blue = resourceBackground(QStringLiteral("Blue.jpg"));
    ASSERT_FALSE(blue.isNull());
    // No name, an empty name, a name without a file.
    const QList<QVariant> names = {QVariant(), QString(""), QStringLiteral("Nowhere.jpg")};
    for (const QVariant& name : names) {
        SCOPED_TRACE(name.toString().toStdString());
        foundation::UserDefaults::standardUserDefaults().setObject(name, QString::fromLatin1(kKey));
        KDBackgrounder* background = show();
        EXPECT_TRUE(showsPicture(background->image(), blue));
        EXPECT_FALSE(background->isAnimated());
        EXPECT_EQ(background->rotationAnimation(), nullptr);
        EXPECT_EQ(background->geometry(), screen.rect());
        EXPECT_EQ(background->contentMode(), ui::ImageView::ContentMode::AspectFill);
        EXPECT_EQ(background->dimmingView()->geometry(), background->rect());
        EXPECT_EQ(background->dimmingView()->palette().color(QPalette::Window).alpha(), 64);
        screen.resize(640, 480);   // follows the screen's size
        EXPECT_EQ(background->geometry(), screen.rect());
        screen.resize(800, 600);
        delete background;
    }
}

TEST_F(BackgrounderTest, AnimatedNameTurnsASquareOfTheDiagonalPlusTenOncePerIdiomPeriod)
{
    QString animatedName;
    for (const QString& file : QDir(foundation::Resources::resourcePath() + "/res/backgrounds").entryList(QDir::Files))
        if (file.startsWith(QLatin1String("+Animated+")))
            animatedName = file;
    ASSERT_FALSE(animatedName.isEmpty());

    struct Case {
        ui::Device::Idiom idiom;
        int periodMs;
    };
    for (const Case& c : {Case{ui::Device::Idiom::Phone, 240000}, Case{ui::Device::Idiom::Pad, 480000}}) {
        ui::Device::setUserInterfaceIdiom(c.idiom);
        KDBackgrounder* background = show();
        background->setBackgroundName(animatedName);

        EXPECT_EQ(storedName(), animatedName);
        EXPECT_TRUE(background->isAnimated());
        EXPECT_TRUE(showsPicture(background->image(), resourceBackground(animatedName)));
        // 800 x 600: diagonal 1000, side 1010, centred in the screen.
        EXPECT_EQ(background->geometry(), QRect(-105, -205, 1010, 1010));
        QVariantAnimation* rotation = background->rotationAnimation();
        ASSERT_NE(rotation, nullptr);
        EXPECT_EQ(rotation->duration(), c.periodMs);
        EXPECT_EQ(rotation->loopCount(), -1);
        EXPECT_TRUE(background->isRotating());
        EXPECT_TRUE(background->frameTimer()->isActive());
        EXPECT_DOUBLE_EQ(rotation->startValue().toDouble(), 0.0);
        EXPECT_NEAR(rotation->endValue().toDouble(), 2 * M_PI, 1e-6);

        // A resized window sizes the square for its new diagonal, centred.
        window.widget()->resize(1000, 700);
        screen.resize(1000, 700);
        EXPECT_EQ(background->geometry(), QRect(-115, -265, 1230, 1230));
        window.widget()->resize(800, 600);
        screen.resize(800, 600);
        EXPECT_EQ(background->geometry(), QRect(-105, -205, 1010, 1010));

        // Back to a still background: the rotation ends and the frame fills the screen.
        background->setBackgroundName(QStringLiteral("Blue.jpg"));
        EXPECT_FALSE(background->isAnimated());
        EXPECT_EQ(background->rotationAnimation(), nullptr);
        EXPECT_EQ(background->geometry(), screen.rect());
        delete background;
    }
}

TEST_F(BackgrounderTest, BecomingActiveRestartsTheRotationOnlyWhenAnimated)
{
    KDBackgrounder* background = show();
    background->setBackgroundName(QStringLiteral("+Animated+Nebula.jpg"));
    ASSERT_TRUE(background->isAnimated());
    background->stopRotating();   // as the system does in the background
    ASSERT_EQ(background->rotationAnimation(), nullptr);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_NE(background->rotationAnimation(), nullptr);
    EXPECT_TRUE(background->frameTimer()->isActive());

    background->setBackgroundName(QStringLiteral("Blue.jpg"));
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(background->rotationAnimation(), nullptr);
    EXPECT_EQ(background->geometry(), screen.rect());
}

TEST_F(BackgrounderTest, PictureIsDecodedAtTheSizeItIsDrawnAndAgainWhenTheWindowGrows)
{
    const QImage blue = resourceBackground(QStringLiteral("Blue.jpg"));
    ASSERT_EQ(blue.size(), QSize(1600, 1600));
    KDBackgrounder* background = show();
    struct Step {
        QSize screen;
        QSize decoded;
    };
    // Aspect fill of a square picture: the longer side of the screen; a
    // smaller screen keeps the sharper picture; never beyond the file's size.
    for (const Step& step : {Step{{800, 600}, {800, 800}}, Step{{1200, 1000}, {1200, 1200}},
                             Step{{640, 480}, {1200, 1200}}, Step{{2000, 1800}, {1600, 1600}}}) {
        SCOPED_TRACE(step.screen.width());
        screen.resize(step.screen);
        EXPECT_EQ(background->image().size(), step.decoded);
        EXPECT_TRUE(showsPicture(background->image(), blue));
    }
    screen.resize(800, 600);

    // The turning square: decoded at the square's side.
    background->setBackgroundName(QStringLiteral("+Animated+Nebula.jpg"));
    EXPECT_EQ(background->image().size(), QSize(1010, 1010));
    delete background;
}

TEST_F(BackgrounderTest, EnlargedWindowShowsNoCornersOfTheScreenBehindTheTurningSquare)
{
    KDBackgrounder* background = show();
    background->setBackgroundName(QStringLiteral("+Animated+Nebula.jpg"));
    ASSERT_TRUE(background->isRotating());
    window.widget()->resize(1600, 1200);
    screen.resize(1600, 1200);
    // An eighth of a turn: the square's corners are farthest from the screen's.
    background->rotationAnimation()->setCurrentTime(background->rotationAnimation()->duration() / 8);
    const QImage shot = screen.grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    shot.save(folder + QStringLiteral("/animated-background-enlarged-1600x1200.png"));
    const QColor behind = screen.palette().color(QPalette::Window);
    for (const QPoint corner : {QPoint(1, 1), QPoint(1598, 1), QPoint(1, 1198), QPoint(1598, 1198)})
        EXPECT_NE(shot.pixelColor(corner), behind) << corner.x() << "," << corner.y();
    delete background;
}

TEST_F(BackgrounderTest, TurnRedrawsAFewTimesASecondAndNotWhileTheWindowIsHiddenOrMinimised)
{
    KDBackgrounder* background = show();
    background->setBackgroundName(QStringLiteral("+Animated+Nebula.jpg"));
    ASSERT_TRUE(background->isRotating());
    EXPECT_TRUE(background->frameTimer()->isActive());
    EXPECT_GE(background->frameTimer()->interval(), 200);

    // Hidden: no frames; shown again: turning again.
    screen.hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(background->frameTimer()->isActive());
    screen.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(background->frameTimer()->isActive());

    screen.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_FALSE(background->frameTimer()->isActive());
    screen.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_TRUE(background->frameTimer()->isActive());

    // A still background has nothing to redraw.
    background->setBackgroundName(QStringLiteral("Blue.jpg"));
    EXPECT_FALSE(background->frameTimer()->isActive());
    delete background;
}

TEST_F(BackgrounderTest, PickedPictureIsStoredAndShownAgainOnTheNextLaunch)
{
    KDBackgrounder* background = show();
    ASSERT_TRUE(background->setBackgroundImage(picture(1)));
    EXPECT_EQ(storedName(), QStringLiteral("%Gallery%"));
    EXPECT_TRUE(samePixels(background->image(), picture(1)));
    EXPECT_TRUE(samePixels(QImage(supportPicture()), picture(1)));
    EXPECT_FALSE(background->isAnimated());

    // A second pick replaces the first.
    ASSERT_TRUE(background->setBackgroundImage(picture(2)));
    EXPECT_TRUE(samePixels(QImage(supportPicture()), picture(2)));
    EXPECT_TRUE(errorAlerts().isEmpty());
    delete background;

    // The next launch reads the stored defaults and the stored picture.
    foundation::UserDefaults::resetStandardUserDefaults();
    KDBackgrounder* again = show();
    EXPECT_EQ(storedName(), QStringLiteral("%Gallery%"));
    EXPECT_TRUE(samePixels(again->image(), picture(2)));

    // The picked picture gone: Blue again, without a message.
    QFile::remove(supportPicture());
    again->loadBackground();
    EXPECT_TRUE(showsPicture(again->image(), resourceBackground(QStringLiteral("Blue.jpg"))));
    EXPECT_TRUE(errorAlerts().isEmpty());
}

TEST_F(BackgrounderTest, PictureThatCannotBeEncodedIsIgnored)
{
    KDBackgrounder* background = show();
    background->setBackgroundName(QStringLiteral("+Animated+Nebula.jpg"));
    EXPECT_FALSE(background->setBackgroundImage(QImage()));
    EXPECT_EQ(storedName(), QStringLiteral("+Animated+Nebula.jpg"));
    EXPECT_TRUE(background->isAnimated());
    EXPECT_FALSE(QFileInfo::exists(supportPicture()));
    EXPECT_TRUE(errorAlerts().isEmpty());
}

// A write that fails half-way (the file-size limit stands in for a full disk;
// it holds for root as well) leaves the previous picture and setting alone
// and reports the failure.
TEST_F(BackgrounderTest, FailedWriteKeepsThePreviousPictureAndReports)
{
    KDBackgrounder* background = show();
    ASSERT_TRUE(background->setBackgroundImage(picture(3)));
    const QByteArray before = [] {
        QFile f(supportPicture());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());

    // A noisy picture whose PNG is far above the limit.
    QImage large(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y * 31) % 256, (x ^ y) % 256));

    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool stored = background->setBackgroundImage(large);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(stored);
    QFile f(supportPicture());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(samePixels(background->image(), picture(3)));
    EXPECT_EQ(storedName(), QStringLiteral("%Gallery%"));
    // No half-written temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(supportPicture()).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("background.png")});

    const QList<KNAlertController*> alerts = errorAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->title(), QStringLiteral("Error"));
    EXPECT_FALSE(alerts.first()->message().isEmpty());
}

TEST_F(BackgrounderTest, OnAFullDiskThePickedPictureStaysByteForByteAndTheFailureIsShown)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    disk.makeHome();
    KDBackgrounder* background = show();
    ASSERT_TRUE(background->setBackgroundImage(picture(3)));
    auto stored = [] {
        QFile f(supportPicture());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = stored();
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(disk.fill());

    EXPECT_FALSE(background->setBackgroundImage(picture(5)));
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(samePixels(background->image(), picture(3)));
    EXPECT_EQ(errorAlerts().size(), 1);
    delete background;
}

TEST_F(BackgrounderTest, PickedPictureInTheCachesMovesToApplicationSupportUnlessOneIsThere)
{
    // Only in the caches: moved.
    ASSERT_TRUE(writePng(cachesPicture(), picture(4)));
    delete new KDBackgrounder;
    EXPECT_FALSE(QFileInfo::exists(cachesPicture()));
    EXPECT_TRUE(samePixels(QImage(supportPicture()), picture(4)));

    // In both: both stay as they are.
    ASSERT_TRUE(writePng(cachesPicture(), picture(5)));
    delete new KDBackgrounder;
    EXPECT_TRUE(samePixels(QImage(cachesPicture()), picture(5)));
    EXPECT_TRUE(samePixels(QImage(supportPicture()), picture(4)));
}

namespace {

QStringList decodedEntries()
{
    const QDir dir(KDUtils::cacheFile(QStringLiteral("Backgrounds")));
    QStringList paths;
    for (const QString& name : dir.entryList({QStringLiteral("*.pixels")}, QDir::Files))
        paths.append(dir.filePath(name));
    return paths;
}

// Overwrites the pixels of a kept entry (its 32-byte header stays) with one
// colour, so that a picture read from the entry is told from one decoded anew.
void paintEntry(const QString& path, QRgb colour)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 pixels = (file.size() - 32) / 4;
    ASSERT_TRUE(file.seek(32));
    QByteArray bytes(pixels * 4, Qt::Uninitialized);
    for (qint64 i = 0; i < pixels; ++i)
        std::memcpy(bytes.data() + i * 4, &colour, 4);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST_F(BackgrounderTest, TheNextStartShowsTheKeptDecodedPictureUntilThePictureChanges)
{
    const QImage blue = resourceBackground(QStringLiteral("Blue.jpg"));
    KDBackgrounder* first = show();
    ASSERT_TRUE(showsPicture(first->image(), blue));
    delete first;
    QStringList entries = decodedEntries();
    ASSERT_EQ(entries.size(), 1);

    // The next start takes the kept pixels instead of decoding the file.
    const QRgb marker = qRgb(250, 10, 200);
    paintEntry(entries.first(), marker);
    KDBackgrounder* second = show();
    EXPECT_EQ(second->image().size(), QSize(800, 800));
    EXPECT_EQ(second->image().pixel(5, 5), marker);
    delete second;

    // An entry that does not read back whole is passed over: the file is
    // decoded and kept again.
    QFile truncated(entries.first());
    ASSERT_TRUE(truncated.resize(truncated.size() - 100));
    KDBackgrounder* third = show();
    EXPECT_TRUE(showsPicture(third->image(), blue));
    EXPECT_EQ(decodedEntries().size(), 1);

    // Another size is another entry, and only the latest is kept.
    screen.resize(1200, 1000);
    EXPECT_EQ(third->image().size(), QSize(1200, 1200));
    EXPECT_EQ(decodedEntries().size(), 1);

    // A picked picture replacing the previous one is never shown from the
    // previous one's entry, even at the same size and within one clock tick.
    ASSERT_TRUE(third->setBackgroundImage(picture(1)));
    ASSERT_TRUE(third->setBackgroundImage(picture(2)));
    EXPECT_TRUE(samePixels(third->image(), picture(2)));
    delete third;
    KDBackgrounder* fourth = show();
    EXPECT_TRUE(samePixels(fourth->image(), picture(2)));
    delete fourth;
}

TEST_F(BackgrounderTest, HandedBackHiddenItDecodesNothing)
{
    KDBackgrounder* background = show();
    ASSERT_FALSE(background->image().isNull());
    const QStringList entries = decodedEntries();
    ASSERT_EQ(entries.size(), 1);

    // As at quit: the main screen hands the shared background back.
    background->hide();
    background->setParent(nullptr);
    EXPECT_EQ(decodedEntries(), entries);
    EXPECT_FALSE(background->isRotating());

    // Taken again and shown: the same picture, laid out for its new parent.
    QWidget other;
    other.resize(640, 480);
    other.show();
    background->setParent(&other);
    background->show();
    EXPECT_FALSE(background->image().isNull());
    EXPECT_EQ(background->geometry().size(), QSize(640, 480));
    delete background;
}
