// The appearance settings: the icon-set table (its marks, the stored choice,
// the notifications, and visible lists repainted without being reloaded),
// the background grid built from the thumbnails of the resources with the
// gallery cell last and the picture picked from a file, and the
// application-icon grid that sets the window icon and remembers the choice.
#include "support/TestPaths.h"
#include "browser/CellsTestSupport.h"
#include "cast/lists/ListScreenTestSupport.h"

#include "app/KDBackgrounder.h"
#include "browser/KDCollectionView.h"
#include "browser/KDCoverImageView.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDPlainLoader.h"
#include "cast/KDRenderersList.h"
#include "model/KDIconsManager.h"
#include "model/KDUtils.h"
#include "platform/app/AlternateIcons.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "settings/KDAppIconSettingsCell.h"
#include "settings/KDAppIconSettingsCommand.h"
#include "settings/KDBackgroundSettingsCell.h"
#include "settings/KDBackgroundSettingsCommand.h"
#include "settings/KDGeneralSettings.h"
#include "settings/KDGridSettingsViewController.h"
#include "settings/KDIconsSettingsCommand.h"
#include "settings/KDIconsSettingsViewController.h"
#include "settings/KDPickBackgroundFromGallery.h"
#include "settings/KDPickBackgroundFromGallerySettingsCommand.h"
#include "settings/KDSetAppIconSettingsCommand.h"
#include "settings/KDSetBackgroundSettingsCommand.h"
#include "settings/KDSetIconsSettingsCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using foundation::NotificationCenter;
using foundation::UserDefaults;

// The tests spell these names out instead of taking a constant from the settings code, so the
// posted text itself is pinned. If the posted name changed, the counters below would stay at 0 and
// the expected counts would fail.
const QString kReload = QStringLiteral("settingsViewControllerReloadNotification");
const QString kIconsChanged = QStringLiteral("KDIconsSetChangedNotification");

// Counts notifications by name while it lives.
class NotificationCounter {
public:
    // The last argument makes this object the observer token that the destructor removes by. The
    // blocks capture `this`, so the counter must stay where it was built, and they copy `name`
    // because the list it came from may be gone when a notification arrives.
    explicit NotificationCounter(const QStringList& names)
    {
        for (const QString& name : names)
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this, name](const foundation::Notification&) { ++counts[name]; }, this);
    }
    // Without this the centre would keep blocks that write into a counter that no longer exists.
    ~NotificationCounter() { NotificationCenter::defaultCenter().removeObserver(this); }
    // A name has no entry until it is first posted. Tests read through value(), which gives 0 in
    // that case.
    QHash<QString, int> counts;
};

// Returns the rows of a command that has exactly one section, and an empty list for any other
// number of sections, so a size check on the result covers the section count too. The sections are
// asked for on each call, so calling again after a change shows the new marks.
QList<KDSettingsListElementPtr> items(KDSettingsCommand& command)
{
    const QList<KDSettingsSectionPtr> sections = command.sections();
    return sections.size() == 1 ? sections.first()->items : QList<KDSettingsListElementPtr>();
}

// Gives the index of each marked row, not just the first. Comparing with {4} therefore proves both
// that row 4 is marked and that no other row is.
QList<int> selectedRows(const QList<KDSettingsListElementPtr>& rows)
{
    QList<int> out;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i]->selected)
            out.append(i);
    }
    return out;
}

// Screenshots go beside the test program. mkpath also succeeds when the folder is already there,
// so repeated runs reuse it and overwrite pictures of the same name.
QString screenshotFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Forwards to a list's own data source and counts what it is asked.
class CountingDataSource : public ui::CollectionViewDataSource {
public:
    // The inner source is borrowed, not owned, and has to outlive this wrapper.
    explicit CountingDataSource(ui::CollectionViewDataSource* inner)
        : m_inner(inner)
    {
    }
    int numberOfSectionsInCollectionView(ui::CollectionView* view) override
    {
        ++asked;
        return m_inner->numberOfSectionsInCollectionView(view);
    }
    int numberOfItemsInSection(ui::CollectionView* view, int section) override
    {
        ++asked;
        return m_inner->numberOfItemsInSection(view, section);
    }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* view, const ui::IndexPath& indexPath) override
    {
        ++asked;
        return m_inner->cellForItemAtIndexPath(view, indexPath);
    }
    ui::CollectionReusableView* viewForSupplementaryElementOfKind(ui::CollectionView* view, const QString& kind,
                                                                  const ui::IndexPath& indexPath) override
    {
        ++asked;
        return m_inner->viewForSupplementaryElementOfKind(view, kind, indexPath);
    }
    // Public so that a test can set it back to 0 once the queries of the first layout are done.
    int asked = 0;

private:
    ui::CollectionViewDataSource* m_inner;
};

// Starting loads nothing, so the list holds just what a test feeds it. The using-declarations let
// the test call addItems and then updateResult itself, in the order a real load would deliver
// them.
class LoaderStub : public KDPlainLoader {
public:
    using KDPlainLoader::addItems;
    using KDPlainLoader::updateResult;
    void start() override {}
};

// A fresh home, the shipped resources, and the application window with a
// root screen that presents the settings in a navigation controller.
class AppearanceSettingsTest : public ::testing::Test {
protected:
    // The members, `home` included, are already built when this body runs. The old resource path
    // is saved before it is replaced, and the shared icons manager is reset after the switch so
    // that no instance made for another resource folder is carried into the test.
    AppearanceSettingsTest()
    {
        ui::Animation::setAnimationsEnabled(false);
        m_previousResources = foundation::Resources::resourcePath();
        foundation::Resources::setResourcePath(testpaths::sourceDir() + QStringLiteral("/resources"));
        KDIconsManager::resetShared();
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(home);
        window.widget()->resize(1024, 768);
        window.widget()->show();
    }
    // Undoes the shared state in the body, while the members still exist: the key window is
    // cleared before `window` is destroyed. The picker is cleared because a test's picker captures
    // that test's local variables by reference.
    ~AppearanceSettingsTest() override
    {
        KDPickBackgroundFromGallery::setPicker({});
        ui::Application::setKeyWindow(nullptr);
        // One test switches to the phone, so the pad is put back for whatever runs next in this
        // process.
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        foundation::Resources::setResourcePath(m_previousResources);
        KDIconsManager::resetShared();
        ui::Animation::setAnimationsEnabled(true);
    }

    // Presents `screen` as the root of a navigation controller.
    template <class T>
    T* present(T* screen)
    {
        // `nav` always refers to the latest presentation. Tests compare it with
        // home->presentedViewController() to tell whether the settings are still open.
        nav = new ui::NavigationController(screen);
        nav->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
        home->presentViewController(nav);
        // A fixed size makes the number of cells laid out the same on every run. The tests click
        // real cells, so those cells have to exist.
        screen->view()->resize(340, 510);
        return screen;
    }

    // Declared first, so the fresh home is set up before the other members and torn down after
    // them.
    testsupport::TestHome m_home;
    QString m_previousResources;
    ui::Window window;
    ui::ViewController* home = new ui::ViewController;
    ui::NavigationController* nav = nullptr;
};

} // namespace

// ------------------------------------------------------------------ icon sets

TEST_F(AppearanceSettingsTest, IconSetRowsNameEverySetAndMarkOnlyTheStoredOne)
{
    KDIconsSettingsCommand command;
    EXPECT_EQ(command.type(), KDSettingsCommand::Type::Load);
    EXPECT_EQ(command.uiClass(), QStringLiteral("KDIconsSettingsViewController"));

    // Stored before the rows are built, because the mark is taken from the stored name.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("Red"), QStringLiteral("KDIconsSetKey"));
    const QList<KDSettingsListElementPtr> rows = items(command);
    ASSERT_EQ(rows.size(), 6);
    const QStringList names{"Aqua", "Doodle", "Flash", "Quillet", "Red", "Metro"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i]->name, names[i]);
        // Metro is the one set whose picture lies under another root. The others follow one
        // pattern, so Red gives %res%/icons/Red/folder.png.
        const QString expected = names[i] == QLatin1String("Metro")
                                     ? QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Icons/Metro/Folder")
                                     : QStringLiteral("%res%/icons/%1/folder.png").arg(names[i]);
        EXPECT_EQ(rows[i]->icon, expected);
        // The path is also resolved and loaded, so a row whose picture is absent from the shipped
        // resources fails here even if its text is right.
        EXPECT_FALSE(KDIconsManager::create(rows[i]->icon).isNull()) << rows[i]->icon.toStdString();
        auto* set = dynamic_cast<KDSetIconsSettingsCommand*>(rows[i]->command.get());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->iconsSetName(), names[i]);
        EXPECT_EQ(set->type(), KDSettingsCommand::Type::Execute);
    }
    EXPECT_EQ(selectedRows(rows), QList<int>{4});

    // A stored name that matches no set leaves every row unmarked; no default row is marked in its
    // place.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("Nope"), QStringLiteral("KDIconsSetKey"));
    EXPECT_TRUE(selectedRows(items(command)).isEmpty());
}

TEST_F(AppearanceSettingsTest, IconSetTableStoresTheTappedSetPostsAndMovesTheMark)
{
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("Red"), QStringLiteral("KDIconsSetKey"));
    auto* table = present(new KDIconsSettingsViewController(QStringLiteral("Icons"),
                                                            std::make_shared<KDIconsSettingsCommand>()));
    ui::TableView* view = table->tableView();
    // Rows are created by layout, so it has to run before cells are looked up.
    view->layoutIfNeeded();
    EXPECT_EQ(view->rowHeight(), 70);

    ui::TableViewCell* red = view->cellForRowAtIndexPath(ui::IndexPath{0, 4});
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->accessoryType(), ui::TableViewCell::AccessoryType::Checkmark);
    EXPECT_EQ(red->textLabel()->text(), QStringLiteral("Red"));
    EXPECT_TRUE(red->textLabel()->font().bold());
    EXPECT_EQ(red->detailTextLabel(), nullptr);
    // The device-independent size is compared, so the check also holds on a high-density screen,
    // where a 56-point picture has more than 56 pixels a side.
    EXPECT_EQ(red->imageView()->image().deviceIndependentSize(), QSizeF(56, 56));
    EXPECT_EQ(red->imageView()->size(), QSize(56, 56));

    // Created after the first layout, so that only what the tap posts is counted.
    NotificationCounter counter({kReload, kIconsChanged});
    ui::TableViewCell* doodle = view->cellForRowAtIndexPath(ui::IndexPath{0, 1});
    ASSERT_NE(doodle, nullptr);
    QTest::mouseClick(doodle, Qt::LeftButton, {}, doodle->rect().center());

    EXPECT_EQ(KDIconsManager::iconsSetName(), QStringLiteral("Doodle"));
    // Drops the defaults object in memory, so the next read comes from what was stored. Without it
    // the check could pass on a value that was never written.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("KDIconsSetKey")), QStringLiteral("Doodle"));
    EXPECT_EQ(counter.counts.value(kIconsChanged), 1);
    EXPECT_EQ(counter.counts.value(kReload), 1);
    // The tap posts a reload, so the cells are laid out and looked up again. The pointers `red`
    // and `doodle` from before the tap may no longer be the shown cells.
    view->layoutIfNeeded();
    EXPECT_EQ(view->cellForRowAtIndexPath(ui::IndexPath{0, 1})->accessoryType(),
              ui::TableViewCell::AccessoryType::Checkmark);
    EXPECT_EQ(view->cellForRowAtIndexPath(ui::IndexPath{0, 4})->accessoryType(),
              ui::TableViewCell::AccessoryType::None);
}

TEST_F(AppearanceSettingsTest, ChangingTheIconSetRepaintsVisibleListCellsWithoutReloadingTheList)
{
    cellstest::TestResources resources; // Quillet red, Aqua blue; the pad starts with Quillet
    // These shared objects outlive a test, so they are reset here and again at the end.
    KDRenderersList::resetShared();
    KDGeneralSettings::resetShared();
    KDGeneralSettings::shared().setViewMode(3);
    auto target = std::make_shared<listtest::ScriptedRenderer>(QStringLiteral("uuid:appearance-tv"));
    KDRenderersList::shared().setCurrentRenderer(target);

    auto loader = std::make_shared<LoaderStub>();
    listtest::RecordingStack stack;
    auto holder = std::make_unique<KDPlainCollectionViewHolder>(QRectF(0, 0, 600, 700), loader,
                                                                QList<std::shared_ptr<KDSearchViewCommand>>{},
                                                                home->view());
    holder->setHierarchyDelegate(&stack);
    holder->show();
    // The icon path holds the %icons% placeholder, not a set's name. The same element can
    // therefore show Quillet's red folder first and Aqua's blue one later without being replaced.
    loader->addItems({KDListViewElement::elementWithName(QStringLiteral("Movies"), QStringLiteral("%icons%/folder.png"),
                                                         nullptr, QStringLiteral("KDDefaultCell"), nullptr)});
    loader->updateResult(KDLoaderResultDone);
    KDCollectionView* list = holder->collectionView();
    list->layoutIfNeeded();

    // The wrapper goes around the source the list already uses. Swapping it in makes the list ask
    // for everything again, so the layout and the cell lookup come next, and the count is cleared
    // only after them.
    CountingDataSource counting(list->dataSource());
    list->setDataSource(&counting);
    list->layoutIfNeeded();
    auto* cell = dynamic_cast<KDDefaultCell*>(list->cellForItemAtIndexPath(ui::IndexPath{0, 0}));
    ASSERT_NE(cell, nullptr);
    // Confirms the starting picture; otherwise finding Aqua's colour later would not prove a
    // change.
    ASSERT_EQ(cellstest::centreColor(cell->imageView()->image()), cellstest::kQuilletColor);
    counting.asked = 0;

    KDSetIconsSettingsCommand(QStringLiteral("Aqua")).execute(nullptr);
    // Lets queued work run before the checks, so a reload that was merely postponed would still be
    // counted.
    QCoreApplication::processEvents();
    list->layoutIfNeeded();

    EXPECT_EQ(list->cellForItemAtIndexPath(ui::IndexPath{0, 0}), cell) << "the shown cell stays";
    EXPECT_EQ(cellstest::centreColor(cell->imageView()->image()), cellstest::kAquaColor);
    EXPECT_EQ(counting.asked, 0) << "the list's data source was asked again";

    // `counting` is a local of this test, so the list must let go of it first. The holder is then
    // destroyed before the shared objects are reset.
    list->setDataSource(nullptr);
    holder.reset();
    KDRenderersList::resetShared();
    KDGeneralSettings::resetShared();
}

// ------------------------------------------------------------------ backgrounds

TEST_F(AppearanceSettingsTest, BackgroundGridListsThumbnailsInNameOrderThenTheGalleryCell)
{
    QTemporaryDir resources;
    const QString folder = resources.path() + QStringLiteral("/res/backgrounds/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The files are empty, as the grid is built from names alone. Of the six, two become rows: the
    // full pictures and notes.txt lack the thumbnail prefix, and the thumbnail with a space in its
    // name is left out. With the gallery cell that makes three.
    for (const char* name : {"[thumbnail]Sunset.png", "[thumbnail]+Animated+Nebula.png", "+Animated+Nebula.jpg",
                             "Sunset.jpg", "notes.txt", "[thumbnail]bad name.png"}) {
        QFile file(folder + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    foundation::Resources::setResourcePath(resources.path());

    KDBackgroundSettingsCommand command;
    EXPECT_EQ(command.type(), KDSettingsCommand::Type::Load);
    const QList<KDSettingsListElementPtr> rows = items(command);
    ASSERT_EQ(rows.size(), 3);
    struct Expected {
        const char* icon;
        const char* background;
    };
    // Nebula comes first although Sunset is created first, because '+' sorts before 'S'. The
    // stored name is the thumbnail's without its prefix and with .jpg for .png:
    // [thumbnail]Sunset.png gives Sunset.jpg.
    const Expected pictures[] = {{"%res%/backgrounds/[thumbnail]+Animated+Nebula.png", "+Animated+Nebula.jpg"},
                                 {"%res%/backgrounds/[thumbnail]Sunset.png", "Sunset.jpg"}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(rows[i]->name.isEmpty());
        EXPECT_EQ(rows[i]->icon, QLatin1String(pictures[i].icon));
        EXPECT_FALSE(rows[i]->selected);
        auto* set = dynamic_cast<KDSetBackgroundSettingsCommand*>(rows[i]->command.get());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->backgroundName(), QLatin1String(pictures[i].background));
    }
    EXPECT_EQ(rows[2]->name, QStringLiteral("Select\nFrom\nGallery"));
    EXPECT_TRUE(rows[2]->icon.isEmpty());
    EXPECT_NE(dynamic_cast<KDPickBackgroundFromGallerySettingsCommand*>(rows[2]->command.get()), nullptr);

    // The same command is asked again after the path changes, so it must read the folder on each
    // call. A folder that does not exist gives just the gallery cell, not an empty grid.
    foundation::Resources::setResourcePath(resources.path() + QStringLiteral("/missing"));
    const QList<KDSettingsListElementPtr> galleryOnly = items(command);
    ASSERT_EQ(galleryOnly.size(), 1);
    EXPECT_NE(dynamic_cast<KDPickBackgroundFromGallerySettingsCommand*>(galleryOnly[0]->command.get()), nullptr);
}

TEST_F(AppearanceSettingsTest, ShippedBackgroundGridShowsThePicturesAndChoosingOneStoresIt)
{
    auto* grid = present(KDGridSettingsViewController::create<KDBackgroundSettingsCell>(
        QStringLiteral("Background"), std::make_shared<KDBackgroundSettingsCommand>()));
    ui::CollectionView* view = grid->collectionView();
    view->layoutIfNeeded();
    const int count = view->numberOfItemsInSection(0);
    // At least two pictures and the gallery cell, so that the two pictures clicked below, at count
    // - 2 and at 0, are different ones.
    ASSERT_GE(count, 3);
    for (int i = 0; i < count - 1; ++i) {
        auto* cell = dynamic_cast<KDBackgroundSettingsCell*>(view->cellForItemAtIndexPath(ui::IndexPath{0, i}));
        ASSERT_NE(cell, nullptr);
        EXPECT_FALSE(cell->imageView()->image().isNull()) << i;
    }
    auto* gallery = dynamic_cast<KDBackgroundSettingsCell*>(view->cellForItemAtIndexPath(ui::IndexPath{0, count - 1}));
    ASSERT_NE(gallery, nullptr);
    // Visibility is asked relative to the cell, so the answer does not depend on whether the
    // window is on screen.
    EXPECT_TRUE(gallery->label()->isVisibleTo(gallery));
    QCoreApplication::processEvents();
    EXPECT_TRUE(nav->view()->grab().toImage().save(screenshotFolder() + QStringLiteral("/settings_background_grid.png")));

    // On the pad the settings stay open.
    ui::CollectionViewCell* blue = view->cellForItemAtIndexPath(ui::IndexPath{0, count - 2});
    // The cell before the gallery is the last picture in name order, which is Blue, since the
    // +Animated+ names sort ahead of it.
    QTest::mouseClick(blue, Qt::LeftButton, {}, blue->rect().center());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("KDBackgroundNameKey")),
              QStringLiteral("Blue.jpg"));
    EXPECT_EQ(home->presentedViewController(), nav);

    // On the phone they close so that the background shows.
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    ui::CollectionViewCell* nebula = view->cellForItemAtIndexPath(ui::IndexPath{0, 0});
    QTest::mouseClick(nebula, Qt::LeftButton, {}, nebula->rect().center());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("KDBackgroundNameKey")),
              QStringLiteral("+Animated+Nebula.jpg"));
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

TEST_F(AppearanceSettingsTest, PickedPictureIsStoredAsTheGalleryBackground)
{
    QTemporaryDir pictures;
    const QString picked = pictures.path() + QStringLiteral("/holiday.png");
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(picked, "PNG"));
    // The name ends in .png but the content is text, so the file can be refused only by trying to
    // read it. The inner block closes the file, so the text is on disk before the path is handed
    // out.
    const QString notAPicture = pictures.path() + QStringLiteral("/notes.png");
    {
        QFile file(notAPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    QStringList script;
    int asked = 0;
    // Answers from `script` in order and counts each request. An empty script gives an empty path,
    // the same as cancelling. It captures by reference, so assigning `script` later changes the
    // next answers.
    KDPickBackgroundFromGallery::setPicker([&](QWidget*) {
        ++asked;
        return script.isEmpty() ? QString() : script.takeFirst();
    });
    auto& defaults = UserDefaults::standardUserDefaults();
    // A known starting choice, so that "nothing changes" can be told from "nothing was ever
    // stored".
    defaults.setObject(QStringLiteral("Blue.jpg"), QStringLiteral("KDBackgroundNameKey"));
    const QString stored = KDUtils::applicationSupportFile(QStringLiteral("background.png"));

    KDPickBackgroundFromGallerySettingsCommand command;
    // Outside a navigation controller nothing is shown.
    KDSettingsTableViewController alone(QStringLiteral("Alone"), std::make_shared<KDBackgroundSettingsCommand>());
    command.execute(&alone);
    EXPECT_EQ(asked, 0);

    auto* grid = present(KDGridSettingsViewController::create<KDBackgroundSettingsCell>(
        QStringLiteral("Background"), std::make_shared<KDBackgroundSettingsCommand>()));
    // Cancelled, then a file that is no picture: nothing changes.
    script = {QString(), notAPicture};
    // The first run takes the empty path and the second the text file, which brings the count to
    // 2.
    command.execute(grid);
    command.execute(grid);
    EXPECT_EQ(asked, 2);
    EXPECT_NE(command.picker(), nullptr);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("KDBackgroundNameKey")), QStringLiteral("Blue.jpg"));
    EXPECT_FALSE(QFile::exists(stored));

    // The gallery cell runs the picker; the picture becomes the background.
    script = {picked};
    ui::CollectionView* view = grid->collectionView();
    view->layoutIfNeeded();
    ui::CollectionViewCell* gallery = view->cellForItemAtIndexPath(ui::IndexPath{0, view->numberOfItemsInSection(0) - 1});
    ASSERT_NE(gallery, nullptr);
    // This runs the command held by the grid's own cell, not the local one above, so it covers the
    // whole way from the click to the stored file.
    QTest::mouseClick(gallery, Qt::LeftButton, {}, gallery->rect().center());
    EXPECT_EQ(asked, 3);
    // The setting holds a marker instead of a file name; the picture itself is in background.png
    // in the application support folder.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("KDBackgroundNameKey")), QStringLiteral("%Gallery%"));
    const QImage written(stored);
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(40, 30));
    // PNG keeps colours exactly, so the middle pixel of the 40 x 30 picture can be compared
    // without a tolerance.
    EXPECT_EQ(written.pixelColor(20, 15), QColor(10, 200, 30));
    EXPECT_EQ(home->presentedViewController(), nav) << "the pad keeps the settings open";

    // An edited picture wins over the original one.
    QImage edited(8, 8, QImage::Format_ARGB32);
    edited.fill(Qt::red);
    // Both pictures are handed over, and their sizes tell them apart: 8 x 8 means the edited one
    // was written, 40 x 30 the original. It also shows that a later pick overwrites the stored
    // file.
    KDPickBackgroundFromGallery().didFinishPickingMediaWithInfo(
        {{QString::fromLatin1(KDPickBackgroundFromGallery::EditedImageKey), edited},
         {QString::fromLatin1(KDPickBackgroundFromGallery::OriginalImageKey), picture}});
    EXPECT_EQ(QImage(stored).size(), QSize(8, 8));
}

// ------------------------------------------------------------------ application icons

TEST_F(AppearanceSettingsTest, AppIconGridSetsTheWindowIconAndRemembersTheChoice)
{
    KDAppIconSettingsCommand command;
    EXPECT_EQ(command.type(), KDSettingsCommand::Type::Load);
    // The null name in front stands for the primary icon, whose picture is plain AppIcon.
    const QStringList names{QString(), "AppIcon_dark", "AppIcon_lite", "AppIcon_lite_dark",
                            "AppIcon_old_light", "AppIcon_old_dark", "AppIcon_old_Tessum"};
    const QList<KDSettingsListElementPtr> rows = items(command);
    ASSERT_EQ(rows.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(rows[i]->name.isEmpty());
        EXPECT_EQ(rows[i]->icon, QStringLiteral("%ResourcesNamed%/") + (i == 0 ? QStringLiteral("AppIcon") : names[i]));
        EXPECT_FALSE(KDIconsManager::create(rows[i]->icon).isNull()) << "every icon is drawn: " << i;
        auto* set = dynamic_cast<KDSetAppIconSettingsCommand*>(rows[i]->command.get());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->iconName(), names[i]);
        // Checked apart from the line above because QString treats a null and an empty string as
        // equal when comparing. Only the first row may carry a null name.
        EXPECT_EQ(set->iconName().isNull(), i == 0);
    }
    // Nothing is stored in a fresh home, so the primary icon counts as the current one.
    EXPECT_EQ(selectedRows(rows), QList<int>{0});

    auto* grid = present(KDGridSettingsViewController::create<KDAppIconSettingsCell>(
        QStringLiteral("App Icon"), std::make_shared<KDAppIconSettingsCommand>()));
    ui::CollectionView* view = grid->collectionView();
    view->layoutIfNeeded();
    NotificationCounter counter({kReload});
    ui::CollectionViewCell* lite = view->cellForItemAtIndexPath(ui::IndexPath{0, 2});
    ASSERT_NE(lite, nullptr);
    QTest::mouseClick(lite, Qt::LeftButton, {}, lite->rect().center());

    EXPECT_EQ(counter.counts.value(kReload), 1);
    EXPECT_EQ(app::AlternateIcons::alternateIconName(), QStringLiteral("AppIcon_lite"));
    // Icons have no useful comparison of their own, so both are drawn at 64 pixels and the images
    // are compared.
    const QImage expected = QIcon(app::AlternateIcons::iconFile(QStringLiteral("AppIcon_lite"))).pixmap(64).toImage();
    EXPECT_EQ(QGuiApplication::windowIcon().pixmap(64).toImage(), expected);
    view->layoutIfNeeded();
    // Looked up again, because the reload posted by the tap may have replaced the cell that was
    // clicked.
    auto* liteCell = dynamic_cast<KDAppIconSettingsCell*>(view->cellForItemAtIndexPath(ui::IndexPath{0, 2}));
    ASSERT_NE(liteCell, nullptr);
    EXPECT_TRUE(liteCell->selectedView()->isVisibleTo(liteCell));
    EXPECT_EQ(selectedRows(items(command)), QList<int>{2});

    // Remembered across launches.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(app::AlternateIcons::alternateIconName(), QStringLiteral("AppIcon_lite"));

    ui::CollectionViewCell* primary = view->cellForItemAtIndexPath(ui::IndexPath{0, 0});
    QTest::mouseClick(primary, Qt::LeftButton, {}, primary->rect().center());
    // Going back to the primary icon gives a null name again, not the text "AppIcon".
    EXPECT_TRUE(app::AlternateIcons::alternateIconName().isNull());
    EXPECT_EQ(QGuiApplication::windowIcon().pixmap(64).toImage(),
              QIcon(app::AlternateIcons::iconFile(QString())).pixmap(64).toImage());
    EXPECT_EQ(selectedRows(items(command)), QList<int>{0});
    // One reload for each of the two taps; reading the rows and resetting the defaults post none.
    EXPECT_EQ(counter.counts.value(kReload), 2);
}

TEST_F(AppearanceSettingsTest, UnknownAlternateIconChangesNothing)
{
    // A valid choice other than the primary icon, so that a refusal can be told from a fall back
    // to the primary.
    app::AlternateIcons::setAlternateIconName(QStringLiteral("AppIcon_dark"));
    // Starts as true, so the check below fails both when the name is accepted and when the answer
    // never comes.
    bool answered = true;
    app::AlternateIcons::setAlternateIconName(QStringLiteral("../AppIcon"), [&](bool ok) { answered = ok; });
    EXPECT_FALSE(answered);
    // The same refusal through the settings command, run without a controller. The icon set at the
    // start has to survive both attempts.
    KDSetAppIconSettingsCommand(QStringLiteral("NoSuchIcon")).execute(nullptr);
    EXPECT_EQ(app::AlternateIcons::alternateIconName(), QStringLiteral("AppIcon_dark"));
}
