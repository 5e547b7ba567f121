// A list column whose loader asked to start over while it was shrunk (the
// sort order changed in Settings) starts over when a click on it brings it
// back on top. The click is the user's: it lands in the shrunk column's own
// collection view, whose mouse-release handler is still running while the
// stack goes back and the list builds its new view; the old view must outlive
// that handler (it is hidden at once and deleted once the event is over), and
// the list that starts over takes clicks as before. Driven through the main
// screen, the toolbar's Settings popover and real mouse clicks: once over
// folder lists of the tests' own, and once over minidlna's folders, found by
// discovery and opened from the servers screen (minidlna in one namespace of
// a veth pair, the program, this binary again, in the other; skipped without
// root, namespaces or minidlna).
#include "access/dlna/KDDLNABrowser.h"
#include "access/dlna/KNDLNAMediaItem.h"
#include "app/KDHierarchyColumn.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDMainViewController.h"
#include "app/KDShadowView.h"
#include "app/KDToolbar.h"
#include "app/KDToolbarButton.h"
#include "browser/KDCollectionView.h"
#include "browser/KDCommand.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "browser/KDGroupedResult.h"
#include "browser/KDListViewElement.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDPlainLoader.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDGeneralSettings.h"
#include "support/RealPeers.h"
#include "settings/KDSettingsTableViewController.h"
#include "sources/network/ServersTestSupport.h"
#include "support/MediaFixtures.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>

namespace {

// A folder listing of the tests' own: it hands its rows when started and, as
// the DLNA and folder loaders do, starts over with a fresh loader of its kind
// when the sort order changes.
class FolderLoader : public KDPlainLoader {
public:
    FolderLoader(QString folder, std::shared_ptr<int> starts)
        : m_folder(std::move(folder))
        , m_starts(std::move(starts))
    {
        foundation::NotificationCenter::defaultCenter().addObserver(
            KDDLNASettings::currentSortingFlagChangedNotification(), nullptr,
            [this](const foundation::Notification&) {
                reinitWithLoader(std::make_shared<FolderLoader>(m_folder, m_starts));
            },
            this);
    }
    ~FolderLoader() override { foundation::NotificationCenter::defaultCenter().removeObserver(this); }

    void start() override;

private:
    QString m_folder;
    std::shared_ptr<int> m_starts;
};

// Opens a folder as the next column.
class OpenFolderCommand : public KDCommand {
public:
    OpenFolderCommand(QString folder, std::shared_ptr<int> starts)
        : m_folder(std::move(folder))
        , m_starts(std::move(starts))
    {
        setType(KDCommandTypeOpen);
    }
    QWidget* controllerWithFrame(const QRectF& frame) override
    {
        return new KDPlainCollectionViewHolder(frame, std::make_shared<FolderLoader>(m_folder, m_starts));
    }

private:
    QString m_folder;
    std::shared_ptr<int> m_starts;
};

void FolderLoader::start()
{
    ++*m_starts;
    QList<KDListViewElementPtr> rows;
    for (int i = 1; i <= 30; ++i) {
        const QString name = QStringLiteral("%1 %2").arg(m_folder).arg(i, 2, 10, QLatin1Char('0'));
        rows.append(KDListViewElement::elementWithName(name, QStringLiteral("%icons%/folder.png"), nullptr,
                                                       QStringLiteral("KDDefaultCell"),
                                                       std::make_shared<OpenFolderCommand>(name, m_starts)));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}

class ColumnStartsOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Animation::setAnimationsEnabled(false);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDMainViewController::setSafeAreaInsets({});
        KDGeneralSettings::resetShared();
        KDDLNASettings::resetShared();
        window = std::make_unique<ui::Window>();
        window->widget()->resize(1024, 768);
        controller = new KDMainViewController;
        window->setRootViewController(controller);
        ui::Application::setKeyWindow(window.get());
        window->makeKeyAndVisible();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        ui::Application::setKeyWindow(nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KDDLNASettings::resetShared();
        KDGeneralSettings::resetShared();
        ui::Animation::setAnimationsEnabled(true);
    }

    KDHierarchyHolder* stack() const { return controller->holder(); }
    // The plain list in column `column`, or nullptr.
    KDPlainCollectionViewHolder* list(int column) const
    {
        const auto columns = stack()->columns();
        if (column < 0 || column >= columns.size())
            return nullptr;
        return qobject_cast<KDPlainCollectionViewHolder*>(columns.at(column)->collectionView());
    }
    // A row cell shown by `holder`'s current view.
    static QWidget* rowCell(KDPlainCollectionViewHolder* holder, int item)
    {
        holder->collectionView()->layoutIfNeeded();
        return holder->collectionView()->cellForItemAtIndexPath(ui::IndexPath{0, item});
    }
    static void click(QWidget* widget, QPoint at = {})
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }

    // The row titled `title` on the settings screen on top of the popover.
    static QWidget* settingsRow(const QString& title)
    {
        auto* navigation = qobject_cast<ui::NavigationController*>(KDToolbar::shared()->currentController());
        if (!navigation)
            return nullptr;
        auto* screen = qobject_cast<KDSettingsTableViewController*>(navigation->topViewController());
        if (!screen)
            return nullptr;
        ui::TableView* table = screen->tableView();
        table->layoutIfNeeded();
        for (int section = 0; section < table->numberOfSections(); ++section)
            for (int row = 0; row < table->numberOfItemsInSection(section); ++row) {
                const ui::IndexPath at{section, row};
                table->scrollToRowAtIndexPath(at, ui::CollectionView::ScrollPosition::CenteredVertically);
                ui::TableViewCell* cell = table->cellForRowAtIndexPath(at);
                if (cell && cell->textLabel()->text() == title)
                    return cell;
            }
        return nullptr;
    }

    // Settings > Sort by > `flag`, then the popover is closed by a click
    // beside it, all with the mouse.
    static void sortInSettings(int flag)
    {
        KDToolbarButton* settings = KDToolbar::shared()->settingButton();
        click(settings, QPoint(16, 16));
        ASSERT_TRUE(KDToolbar::shared()->currentControllerVisible());
        QWidget* sortBy = settingsRow(QStringLiteral("Sort by"));
        ASSERT_TRUE(sortBy);
        click(sortBy);
        QWidget* choice = settingsRow(KDDLNASettings::nameForSortingFlag(flag));
        ASSERT_TRUE(choice);
        click(choice);
        ASSERT_EQ(KDDLNASettings::shared().currentSortingFlag(), flag);
        QWidget* overlay = KDToolbar::shared()->currentController()->view()->parentWidget();
        ASSERT_TRUE(overlay);
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(500, 300));
        ASSERT_FALSE(KDToolbar::shared()->currentControllerVisible());
        QCoreApplication::processEvents();
    }

    // Clicks row `item` of the shrunk list in column `column`: the stack goes
    // back to it, and the collection view that took the click lives through
    // its own event, out of sight, and goes once the event loop runs.
    void clickShrunkList(int column, int item)
    {
        KDPlainCollectionViewHolder* shrunk = list(column);
        ASSERT_TRUE(shrunk);
        ASSERT_TRUE(shrunk->selected().has_value());
        const qsizetype depth = stack()->columns().size();
        QPointer<KDCollectionView> clicked = shrunk->collectionView();
        QWidget* row = rowCell(shrunk, item);
        ASSERT_TRUE(row);
        ASSERT_TRUE(clicked->isAncestorOf(row));
        click(row);

        ASSERT_FALSE(clicked.isNull()) << "the collection view was deleted inside its own mouse-release handler";
        EXPECT_TRUE(clicked->isHidden());
        EXPECT_NE(shrunk->collectionView(), clicked.data());
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicked.isNull(); }, 5000));
        EXPECT_EQ(stack()->columns().size(), column + 1);
        EXPECT_LT(stack()->columns().size(), depth);
        EXPECT_FALSE(shrunk->selected().has_value());
    }

    testsupport::TestHome home;
    std::unique_ptr<ui::Window> window;
    QPointer<KDMainViewController> controller;
};

} // namespace

TEST_F(ColumnStartsOverTest, AClickOnTheShrunkListAfterSortByChangedGoesBackAndStartsTheListOver)
{
    // Home, a folder list, and a sub-folder opened from it with a click.
    auto starts = std::make_shared<int>(0);
    const auto folders = std::make_shared<OpenFolderCommand>(QStringLiteral("Music"), starts);
    stack()->collectionPushNextController([folders](const QRectF& frame) { return folders->controllerWithFrame(frame); },
                                          QStringLiteral("Music"), ui::IndexPath{0, 3});
    ASSERT_EQ(stack()->columns().size(), 2);
    KDPlainCollectionViewHolder* parent = list(1);
    ASSERT_TRUE(parent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return parent->items().size() == 30; }, 5000));
    QWidget* third = rowCell(parent, 2);
    ASSERT_TRUE(third);
    click(third);
    ASSERT_EQ(stack()->columns().size(), 3);
    ASSERT_TRUE(parent->selected().has_value()) << "the folder list is shrunk";
    KDPlainCollectionViewHolder* subFolder = list(2);
    ASSERT_TRUE(subFolder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return subFolder->items().size() == 30; }, 5000));
    EXPECT_EQ(subFolder->items().first()->value()->name(), QStringLiteral("Music 03 01"));

    ASSERT_NO_FATAL_FAILURE(sortInSettings(KDDLNASortingFlagName));

    // The top list started over at once; the shrunk one waits.
    const int startsBefore = *starts;
    const KDPlainLoaderPtr waitingLoader = parent->loader();
    EXPECT_EQ(parent->items().size(), 30) << "the old rows stay until the list is on top";

    ASSERT_NO_FATAL_FAILURE(clickShrunkList(1, 0));

    // The list started over with a fresh loader, sorted by the new setting
    // (no alphabet index), and it takes clicks again.
    EXPECT_NE(parent->loader(), waitingLoader);
    EXPECT_EQ(*starts, startsBefore + 1);
    EXPECT_EQ(parent->alphabetLine(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return parent->items().size() == 30; }, 5000));
    QWidget* again = rowCell(parent, 4);
    ASSERT_TRUE(again);
    click(again);
    ASSERT_EQ(stack()->columns().size(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list(2) && list(2)->items().size() == 30; }, 5000));
    EXPECT_EQ(list(2)->items().first()->value()->name(), QStringLiteral("Music 05 01"));
}

// ---------------------------------------------------------------------------
// Against minidlna

namespace {

const QString kMediaServer = QStringLiteral("4d696e69-444c-164e-9d41-00000000c047");
const QString kServerName = QStringLiteral("VT Sorted");

// The cell of the row named `name` in a grouped column (the home menu, the
// servers screen), or nullptr.
QWidget* groupedRow(KDGroupedCollectionViewHolder* holder, const QString& name)
{
    KDGroupedCollectionView* view = holder->collectionView();
    view->layoutIfNeeded();
    const QList<KDLoaderSectionPtr> sections = view->sections();
    for (int s = 0; s < sections.size(); ++s) {
        const QList<KDListViewElementPtr> items = sections.at(s)->items();
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i)->name() != name)
                continue;
            view->scrollToItemAtIndexPath(ui::IndexPath{s, i}, ui::CollectionView::ScrollPosition::CenteredBoth, false);
            return view->cellForItemAtIndexPath(ui::IndexPath{s, i});
        }
    }
    return nullptr;
}

// The number of entries minidlna lists in the folder at `path` (titles from
// its root, "/"-separated), asked off the main thread as the loaders do; -1
// when a folder on the way is missing.
int entriesAt(const QStringList& path)
{
    return std::async(std::launch::async, [path] {
        QString folder = QStringLiteral("0");
        for (qsizetype depth = 0; depth <= path.size(); ++depth) {
            QList<KNDLNAMediaItemPtr> all;
            qint32 start = 0;
            for (int page = 0; page < 50; ++page) {
                QString error;
                if (KDDLNABrowser::shared().browse(kMediaServer, folder, QString(), QString(), &start, all, error,
                                                   QString())
                    <= 0)
                    break;
            }
            if (depth == path.size())
                return int(all.size());
            const auto next = std::find_if(all.begin(), all.end(), [&](const KNDLNAMediaItemPtr& item) {
                return item->name == path.at(depth);
            });
            if (next == all.end())
                return -1;
            folder = (*next)->objectID;
        }
        return -1;
    }).get();
}

// The index of the row named `name` in a plain list, or -1.
int plainRow(KDPlainCollectionViewHolder* holder, const QString& name)
{
    const auto& shown = holder->displayArray();
    for (int i = 0; i < shown.size(); ++i)
        if (shown.at(i)->value() && shown.at(i)->value()->name() == name)
            return i;
    return -1;
}

class ColumnStartsOverDLNAChild : public ColumnStartsOverTest {
protected:
    void TearDown() override
    {
        ColumnStartsOverTest::TearDown();
        // Discovery (DLNA, SMB) and the control point end before the process does.
        serverstest::resetStores();
    }
    // Clicks the row named `name` in the plain list on top and waits for the
    // column it opens to list something.
    void openFolder(const QString& name)
    {
        const int column = int(stack()->columns().size()) - 1;
        KDPlainCollectionViewHolder* folder = list(column);
        ASSERT_TRUE(folder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return plainRow(folder, name) >= 0; }, 60000))
            << "no " << name.toStdString() << " in column " << column;
        const int row = plainRow(folder, name);
        folder->collectionView()->scrollToItemAtIndexPath(ui::IndexPath{0, row},
                                                          ui::CollectionView::ScrollPosition::CenteredBoth, false);
        QWidget* cell = rowCell(folder, row);
        ASSERT_TRUE(cell);
        click(cell);
        ASSERT_EQ(stack()->columns().size(), column + 2);
        ASSERT_TRUE(list(column + 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list(column + 1)->items().isEmpty(); }, 60000));
    }
};

} // namespace

// Run in namespace B by the test below, as a process of its own.
TEST_F(ColumnStartsOverDLNAChild, ShrunkDLNAFolderStartsOverOnAClick)
{
    if (qEnvironmentVariable("VANTROC_TEST_COLUMN_DLNA_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "only run as a child in a network namespace";

    // Servers, the discovered server, Browse Folders, music1000.
    auto* homeColumn = qobject_cast<KDGroupedCollectionViewHolder*>(stack()->columns().first()->collectionView());
    ASSERT_TRUE(homeColumn);
    QWidget* serversRow = groupedRow(homeColumn, QStringLiteral("Servers"));
    ASSERT_TRUE(serversRow);
    click(serversRow);
    ASSERT_EQ(stack()->columns().size(), 2);
    auto* servers = qobject_cast<KDGroupedCollectionViewHolder*>(stack()->columns().at(1)->collectionView());
    ASSERT_TRUE(servers);
    ASSERT_TRUE(QTest::qWaitFor([&] { return groupedRow(servers, kServerName) != nullptr; }, 90000))
        << "minidlna was not discovered";
    // Once minidlna has read the folder (a listing is not read again later).
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return entriesAt({QStringLiteral("Browse Folders"), QStringLiteral("music1000")}) == 40; }, 90000));
    click(groupedRow(servers, kServerName));
    ASSERT_EQ(stack()->columns().size(), 3);
    ASSERT_TRUE(list(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list(2)->items().isEmpty(); }, 60000));
    ASSERT_NO_FATAL_FAILURE(openFolder(QStringLiteral("Browse Folders")));
    ASSERT_NO_FATAL_FAILURE(openFolder(QStringLiteral("music1000")));
    KDPlainCollectionViewHolder* tracks = list(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tracks->loader()->result() != KDLoaderResultLoading; }, 60000));

    ASSERT_NO_FATAL_FAILURE(sortInSettings(KDDLNASortingFlagName));

    // "Browse Folders", shrunk behind music1000, waits with its old rows; a
    // click on it goes back and lists the server's folders again.
    KDPlainCollectionViewHolder* folders = list(3);
    const KDPlainLoaderPtr waiting = folders->loader();
    ASSERT_NO_FATAL_FAILURE(clickShrunkList(3, 0));
    EXPECT_NE(folders->loader(), waiting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plainRow(folders, QStringLiteral("music1000")) >= 0; }, 60000));
    // Listings still on their way (the lists that started over) hand their
    // last rows to the main thread before the process ends.
    EXPECT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60000));
    printf("CHILD_DONE\n");
    fflush(stdout);
}

TEST(ColumnStartsOverDLNA, ShrunkMinidlnaFolderStartsOverOnAClickAfterSortByChanged)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.path() + QStringLiteral("/media");
    ASSERT_TRUE(dlnapeers::fillFolder(media + QStringLiteral("/music1000"), fixtures::mp3(2), 40));
    ASSERT_TRUE(dlnapeers::fillFolder(media + QStringLiteral("/other"), fixtures::mp3(2), 2));
    const QString log = dir.path() + QStringLiteral("/peers.log");
    ASSERT_GT(pair.start(NetnsPair::A,
                         dlnapeers::miniDlna(dir.path() + QStringLiteral("/dlna"), pair.interfaceName(NetnsPair::A),
                                             8200, kMediaServer, kServerName, media),
                         log),
              0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTROC_TEST_COLUMN_DLNA_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("VANTROC_SSDP_DESTINATION"), QString()); // the real group, on the veth pair only
    const NetnsPair::Result result = pair.run(
        NetnsPair::B,
        {QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=ColumnStartsOverDLNAChild.ShrunkDLNAFolderStartsOverOnAClick")},
        environment, 200000);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.right(3000).toStdString();
    EXPECT_TRUE(result.output.contains("CHILD_DONE")) << result.output.toStdString();
    if (HasFailure())
        dlnapeers::printPeerTrouble(log);
}
