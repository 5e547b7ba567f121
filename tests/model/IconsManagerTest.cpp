/*
 * Checks how icon templates become images: which set is loaded, which file of a normal and double
 * pair is taken, what stays cached and what a change of set sets off. The fixture fills a
 * temporary folder with pictures and points the global resource path at it, so an expected colour
 * leads back to one file. Resource path, device idiom, scale and the shared manager are global
 * state, set in SetUp and put back in TearDown. The manager loads its set on first use after a
 * reset, so a test that alters the idiom or the stored name behind its back must call
 * resetShared() before asking for an icon.
 */
#include "model/KDIconsManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"

#include "support/OverCapPicture.h"
#include "support/TestHome.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A resource folder with two small icon sets and a few loose pictures. Every
// picture is a solid colour, so a test can tell which file an image came from.
class IconsManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old path has to be read before the next line replaces it, or TearDown would have
        // nothing to go back to.
        m_previousResources = foundation::Resources::resourcePath();
        foundation::Resources::setResourcePath(m_resources.path());
        // With no stored name, Pad makes Quillet the default set. Tests that never choose a set
        // rely on this.
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        ui::Device::setScale(1);
        // The reset may come before the pictures are written, because the set is read on the first
        // request and not here.
        KDIconsManager::resetShared();

        picture("res/icons/Quillet/folder.png", 16, Qt::red);
        // The two densities differ in colour, so a test can tell that darkRed came from the "@2x"
        // file and red from the normal one.
        picture("res/icons/Quillet/folder@2x.png", 32, Qt::darkRed);
        picture("res/icons/Quillet/play.png", 16, Qt::yellow);
        // This icon exists in double resolution only and is missing from Aqua, so it also shows
        // whether icons of a former set are still there.
        picture("res/icons/Quillet/music@2x.png", 32, Qt::magenta);
        write("res/icons/Quillet/readme.txt", "not an icon");
        // The name ends in ".png" but the bytes are no PNG, so it must not appear among the icon
        // names.
        write("res/icons/Quillet/broken.png", "not a picture");
        picture("res/icons/Aqua/folder.png", 16, Qt::green);
        picture("res/icons/Aqua/play.png", 16, Qt::cyan);

        // There is no "@2x" partner here, which gives the scale 2 case a file to fall back on.
        picture("res/backgrounds/dots.png", 20, Qt::blue);
        picture("tbRenderersPad.png", 24, Qt::gray);
        picture("tbRenderersPad@2x.png", 48, Qt::darkGray);
        // There is no normal partner here, so scale 1 has to make do with the double file.
        picture("onlyDouble@2x.png", 40, Qt::darkYellow);
        picture("res/named/Toolbar/Settings/Folder.png", 22, Qt::darkGreen);
        // The sides differ, 10 by 12, so that swapped width and height would show.
        write("res/named/Servers/SMB.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='12'>"
              "<rect width='10' height='12' fill='#0000ff'/></svg>");
    }

    void TearDown() override
    {
        // Drops the images that came from the temporary folder, which is deleted together with the
        // fixture.
        KDIconsManager::resetShared();
        ui::Device::setScale(0);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        foundation::Resources::setResourcePath(m_previousResources);
    }

    QString path(const QString& relative) const { return m_resources.filePath(relative); }

    // Creates the parent folders, then replaces the whole file. The file is closed when out goes
    // out of scope, so the bytes are on disk when the call returns. A failed ASSERT leaves only
    // this helper; the calling test runs on, already marked as failed.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // Writes a square picture of one colour and replaces a file of the same name, which the
    // caching test uses to change a picture behind the manager's back.
    void picture(const QString& relative, int side, QColor color) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(file, "png"));
    }

    // Writes the name straight into the defaults. Unlike setIconsSetName() it neither reloads the
    // icons nor notifies, so the caller has to reset the manager.
    static void storeSetName(const QString& name)
    {
        foundation::UserDefaults::standardUserDefaults().setObject(name, KDIconsManager::iconsSetKey());
    }

    // A null image gives an invalid colour, which equals none of the expected ones, so a missing
    // icon fails the comparison without a pixel being read. One corner is enough because the
    // pictures are solid.
    static QColor colorOf(const QImage& image) { return image.isNull() ? QColor() : image.pixelColor(0, 0); }

    testsupport::TestHome m_home;
    // Removed with its content when the fixture is destroyed, which is after TearDown.
    QTemporaryDir m_resources;
    QString m_previousResources;
};

} // namespace

TEST_F(IconsManagerTest, DefaultSetFollowsTheDeviceIdiom)
{
    struct Case {
        ui::Device::Idiom idiom;
        QString stored;
        QString name;   // what iconsSetName() reports
        QColor folder;  // which set was loaded
    };
    // The expected colour tells the set: Quillet's folder icon is darkRed even at scale 1, because
    // its "@2x" file wins, and Aqua has only the green one. The last row shows that a stored name
    // with a folder beats the default of the idiom.
    const std::vector<Case> cases {
        {ui::Device::Idiom::Pad, QString(), QStringLiteral("Quillet"), Qt::darkRed},
        {ui::Device::Idiom::Phone, QString(), QStringLiteral("Aqua"), Qt::green},
        {ui::Device::Idiom::Pad, QStringLiteral(""), QStringLiteral("Quillet"), Qt::darkRed},
        // A stored set without a folder loads the default but is still reported.
        {ui::Device::Idiom::Pad, QStringLiteral("Retired"), QStringLiteral("Retired"), Qt::darkRed},
        {ui::Device::Idiom::Phone, QStringLiteral("Retired"), QStringLiteral("Retired"), Qt::green},
        {ui::Device::Idiom::Phone, QStringLiteral("Quillet"), QStringLiteral("Quillet"), Qt::darkRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + (c.idiom == ui::Device::Idiom::Pad ? " on pad" : " on phone"));
        ui::Device::setUserInterfaceIdiom(c.idiom);
        storeSetName(c.stored);
        // Without the reset, the manager would still hold the set loaded for the row before.
        KDIconsManager::resetShared();

        // The reported name and the loaded folder are checked apart because they can differ:
        // "Retired" on a phone is reported as "Retired" while the icon is Aqua's green one.
        EXPECT_EQ(KDIconsManager::iconsSetName(), c.name);
        EXPECT_EQ(colorOf(KDIconsManager::create(QStringLiteral("%icons%/folder.png"))), c.folder);
    }
}

TEST_F(IconsManagerTest, SetFolderGivesOneIconPerName)
{
    QStringList keys = KDIconsManager::shared().iconNames();
    // Sorted so that the test does not depend on the order in which the names are returned.
    keys.sort();
    EXPECT_EQ(keys, (QStringList {QStringLiteral("folder.png"), QStringLiteral("music.png"), QStringLiteral("play.png")}));

    // The double-resolution file comes later in the listing and wins.
    const QImage folder = KDIconsManager::shared().getIcon(QStringLiteral("folder.png"));
    EXPECT_EQ(folder.size(), QSize(32, 32));
    // The screen scale is 1 here, yet the ratio is 2: it follows the file taken, so 32 pixels
    // still measure 16 points.
    EXPECT_EQ(folder.devicePixelRatio(), 2.0);
    EXPECT_EQ(colorOf(folder), QColor(Qt::darkRed));

    const QImage music = KDIconsManager::shared().getIcon(QStringLiteral("music.png"));
    EXPECT_EQ(music.devicePixelRatio(), 2.0);
    const QImage play = KDIconsManager::shared().getIcon(QStringLiteral("play.png"));
    EXPECT_EQ(play.devicePixelRatio(), 1.0);
    EXPECT_EQ(colorOf(play), QColor(Qt::yellow));

    EXPECT_TRUE(KDIconsManager::shared().getIcon(QStringLiteral("missing.png")).isNull());
    // The "@2x" mark is removed from the key, so the name on disk finds nothing.
    EXPECT_TRUE(KDIconsManager::shared().getIcon(QStringLiteral("folder@2x.png")).isNull());
}

TEST_F(IconsManagerTest, AddIconsFromPathReplacesEarlierIcons)
{
    KDIconsManager& manager = KDIconsManager::shared();
    // Asking for the shared manager first has loaded Quillet, so Aqua is laid over icons that are
    // already there.
    manager.addIconsFromPath(path(QStringLiteral("res/icons/Aqua")));

    EXPECT_EQ(colorOf(manager.getIcon(QStringLiteral("folder.png"))), QColor(Qt::green));
    EXPECT_EQ(colorOf(manager.getIcon(QStringLiteral("play.png"))), QColor(Qt::cyan));
    EXPECT_FALSE(manager.getIcon(QStringLiteral("music.png")).isNull()) << "icons the new folder lacks stay";

    // A file without the PNG signature is no icon at all; one with it that
    // does not decode leaves the earlier file to draw.
    write(QStringLiteral("res/icons/Damaged/folder.png"), "not a picture");
    // The eight bytes are the PNG signature. With them the file counts as an icon, although
    // nothing after them can be decoded.
    write(QStringLiteral("res/icons/Damaged/play.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + "cut short");
    write(QStringLiteral("res/icons/Damaged/new.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + "cut short");
    manager.addIconsFromPath(path(QStringLiteral("res/icons/Damaged")));
    EXPECT_EQ(colorOf(manager.getIcon(QStringLiteral("folder.png"))), QColor(Qt::green));
    EXPECT_EQ(colorOf(manager.getIcon(QStringLiteral("play.png"))), QColor(Qt::cyan));
    // A name is listed on the strength of the signature alone, so iconNames() can contain an icon
    // for which getIcon() returns a null image. Here no earlier file of that name exists to draw
    // instead.
    EXPECT_TRUE(manager.iconNames().contains(QStringLiteral("new.png")));
    EXPECT_TRUE(manager.getIcon(QStringLiteral("new.png")).isNull());

    // Loading again starts from the current set's own folder, so Aqua's green folder icon gives
    // way to Quillet's.
    manager.loadIcons();
    EXPECT_EQ(colorOf(manager.getIcon(QStringLiteral("folder.png"))), QColor(Qt::darkRed));
}

TEST_F(IconsManagerTest, TemplatesResolve)
{
    // A real picture just above the pixel cap, which only the cap refuses.
    const testsupport::QtAllocationLimitLifted noQtLimit;
    // The guard above has to live until the loop is done. With Qt's own allocation limit in force,
    // Qt could refuse the picture first and the two huge.png rows would pass without the manager's
    // cap.
    write(QStringLiteral("res/huge.png"), testsupport::overCapPng());
    struct Case {
        QString iconTemplate;
        QColor color; // invalid: no image
        QSize size;
    };
    // The prefixes lead to different folders under the resource path: "%Resources%" to the path
    // itself, "%res%" to its "res" folder and "%ResourcesNamed%" to "res/named", where the
    // template leaves out the file extension. Text without a prefix is taken as a plain file path.
    const std::vector<Case> cases {
        {QStringLiteral("%icons%/play.png"), Qt::yellow, QSize(16, 16)},
        {QStringLiteral("%icons%/missing.png"), QColor(), QSize()},
        {QStringLiteral("%icons%/readme.txt"), QColor(), QSize()},
        {QStringLiteral("%res%/backgrounds/dots.png"), Qt::blue, QSize(20, 20)},
        {QStringLiteral("%res%/backgrounds/none.png"), QColor(), QSize()},
        {QStringLiteral("%Resources%/tbRenderersPad.png"), Qt::gray, QSize(24, 24)},
        {QStringLiteral("%Resources%/onlyDouble.png"), Qt::darkYellow, QSize(20, 20)},
        {QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Folder"), Qt::darkGreen, QSize(22, 22)},
        {QStringLiteral("%ResourcesNamed%/Servers/SMB"), Qt::blue, QSize(10, 12)},
        {QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Nothing"), QColor(), QSize()},
        {path(QStringLiteral("res/backgrounds/dots.png")), Qt::blue, QSize(20, 20)},
        {path(QStringLiteral("res/icons/Quillet/broken.png")), QColor(), QSize()},
        {path(QStringLiteral("res/huge.png")), QColor(), QSize()},
        {QStringLiteral("%res%/huge.png"), QColor(), QSize()},
        {QStringLiteral("/no/such/picture.png"), QColor(), QSize()},
        {QStringLiteral(""), QColor(), QSize()},
        {QString(), QColor(), QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iconTemplate.toStdString());
        const QImage image = KDIconsManager::create(c.iconTemplate);
        EXPECT_EQ(image.isNull(), !c.color.isValid());
        if (c.color.isValid()) {
            // The centre is read because a rendered drawing may have blended pixels along its
            // edges.
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), c.color);
            EXPECT_EQ(image.deviceIndependentSize().toSize(), c.size);
        }
    }
}

// The program's own pictures are decoded once and shared until the manager is
// reset; any other file is read again each time.
TEST_F(IconsManagerTest, ResourcePicturesAreDecodedOnceOtherFilesEachTime)
{
    picture(QStringLiteral("res/named/General/Dots.png"), 8, Qt::red);
    // Replaces the blue picture from SetUp before anything has asked for it, so red is the first
    // colour the manager can see.
    picture(QStringLiteral("res/backgrounds/dots.png"), 8, Qt::red);
    const QString named = QStringLiteral("%ResourcesNamed%/General/Dots");
    const QString res = QStringLiteral("%res%/backgrounds/dots.png");
    const QString plain = path(QStringLiteral("res/backgrounds/dots.png"));
    EXPECT_EQ(colorOf(KDIconsManager::create(named)), QColor(Qt::red));
    EXPECT_EQ(colorOf(KDIconsManager::create(res)), QColor(Qt::red));

    picture(QStringLiteral("res/named/General/Dots.png"), 8, Qt::blue);
    picture(QStringLiteral("res/backgrounds/dots.png"), 8, Qt::blue);
    // Both files are blue on disk by now, so red can only come from the pictures kept since the
    // first request.
    EXPECT_EQ(colorOf(KDIconsManager::create(named)), QColor(Qt::red));
    EXPECT_EQ(colorOf(KDIconsManager::create(res)), QColor(Qt::red));
    // This is the same file as the "%res%" template names, reached by its plain path. Blue proves
    // that the file did change and that the kept copy belongs to the template.
    EXPECT_EQ(colorOf(KDIconsManager::create(plain)), QColor(Qt::blue));

    KDIconsManager::resetShared();
    EXPECT_EQ(colorOf(KDIconsManager::create(named)), QColor(Qt::blue));
    EXPECT_EQ(colorOf(KDIconsManager::create(res)), QColor(Qt::blue));
}

TEST_F(IconsManagerTest, DenseScreensGetDoubleResolutionFiles)
{
    struct Case {
        qreal scale;
        QString iconTemplate;
        QColor color;
        qreal ratio;
        QSize pixels;
    };
    // With both files present, scale 1 takes the normal one and scales 2 and 3 the double one.
    // When one is missing the other stands in, and the ratio describes the file used, not the
    // screen: "dots.png" at scale 2 stays at ratio 1 with 20 pixels.
    const std::vector<Case> cases {
        {1, QStringLiteral("%Resources%/tbRenderersPad.png"), Qt::gray, 1, QSize(24, 24)},
        {2, QStringLiteral("%Resources%/tbRenderersPad.png"), Qt::darkGray, 2, QSize(48, 48)},
        {3, QStringLiteral("%Resources%/tbRenderersPad.png"), Qt::darkGray, 2, QSize(48, 48)},
        {1, QStringLiteral("%Resources%/onlyDouble.png"), Qt::darkYellow, 2, QSize(40, 40)},
        {2, QStringLiteral("%res%/backgrounds/dots.png"), Qt::blue, 1, QSize(20, 20)},
        // A drawing is rendered at the screen's density.
        {2, QStringLiteral("%ResourcesNamed%/Servers/SMB"), Qt::blue, 2, QSize(20, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iconTemplate.toStdString() + " at " + std::to_string(c.scale));
        // The scale changes with no reset in between, so the picture kept for scale 1 must not be
        // returned for scale 2: gray has to become darkGray in the second row.
        ui::Device::setScale(c.scale);
        const QImage image = KDIconsManager::create(c.iconTemplate);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), c.color);
        EXPECT_EQ(image.devicePixelRatio(), c.ratio);
        EXPECT_EQ(image.size(), c.pixels);
    }
}

TEST_F(IconsManagerTest, ChangingTheSetStoresReloadsAndNotifies)
{
    // Loads Quillet first, so that a green icon later proves a reload and not a first load.
    ASSERT_EQ(colorOf(KDIconsManager::create(QStringLiteral("%icons%/folder.png"))), QColor(Qt::darkRed));
    std::vector<QColor> seenByObservers;
    std::vector<const void*> objects;
    // Its value is never used. The address serves as the token under which the observer is added
    // and removed.
    int observerOwner = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDIconsManager::iconsSetChangedNotification(), nullptr,
        [&](const foundation::Notification& n) {
            objects.push_back(n.object);
            // Observers re-resolve their templates on the notification.
            seenByObservers.push_back(colorOf(KDIconsManager::create(QStringLiteral("%icons%/folder.png"))));
        },
        &observerOwner);

    KDIconsManager::setIconsSetName(QStringLiteral("Aqua"));
    // The callback holds references to local variables of this test, so it must be gone from the
    // shared centre before they are.
    foundation::NotificationCenter::defaultCenter().removeObserver(&observerOwner);

    EXPECT_EQ(KDIconsManager::iconsSetChangedNotification(), QStringLiteral("KDIconsSetChangedNotification"));
    // One element means one notification, delivered before setIconsSetName() returned, since the
    // observer is removed right after that call.
    EXPECT_EQ(seenByObservers, (std::vector<QColor> {QColor(Qt::green)}));
    EXPECT_EQ(objects, (std::vector<const void*> {nullptr}));
    EXPECT_EQ(KDIconsManager::iconsSetName(), QStringLiteral("Aqua"));
    // A change of set replaces the icons. This differs from addIconsFromPath(), which would have
    // kept Quillet's music icon.
    EXPECT_FALSE(KDIconsManager::shared().iconNames().contains(QStringLiteral("music.png")));

    // Stored on disk under "KDIconsSetKey".
    const QString file = foundation::UserDefaults::standardUserDefaults().filePath();
    // A second object reads the file afresh, so the value must have reached the disk and not just
    // the memory of the standard defaults.
    foundation::UserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey(QStringLiteral("KDIconsSetKey")), QStringLiteral("Aqua"));
}
