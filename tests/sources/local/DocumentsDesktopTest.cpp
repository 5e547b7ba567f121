// Documents used with a mouse and a keyboard on the real screens: names in
// the Videos list wrap between their parts; a right-click on a row opens its
// commands and Return answers the rename prompt; in the file manager and its
// "Move to…" picker the selected rows are marked, Return answers the new
// folder prompt and Escape closes the picker, goes back from a subfolder and
// closes the file manager.
#include "FileManagerTestSupport.h"

#include "browser/KDCollectionView.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDInfoLabel.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KNIconLabel.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDFoldersTree.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

using filemanagertest::DocumentsFixture;

constexpr int kWait = 20000;
const QColor kSelected(217, 217, 217);

QString screenshotFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// A column stack that lets its one column run commands.
class OneColumnStack : public KDCollectionViewTemplateDelegate {
public:
    bool collectionShouldLoadCommand(KDCollectionViewTemplateProtocol*) override { return true; }
    void collectionPushNextController(KDColumnProvider, const QString&, std::optional<ui::IndexPath>) override {}
};

// Where lines of a shown name begin inside one of its parts: every break
// must fall on a space, after "_" or "-", or before a ".". Returns the
// offending breaks as "left|right".
QStringList breaksInsideAPart(const QString& name, const QStringList& lines)
{
    QStringList bad;
    int at = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            if (at < name.size() && name.at(at) == QLatin1Char(' ')) {
                ++at;
            } else {
                const QChar before = at > 0 ? name.at(at - 1) : QChar();
                const QChar after = at < name.size() ? name.at(at) : QChar();
                const bool atSeparator = before == QLatin1Char('_') || before == QLatin1Char('-')
                    || after == QLatin1Char('.');
                if (!atSeparator)
                    bad.append(lines.at(i - 1) + QLatin1Char('|') + lines.at(i));
            }
        }
        at += int(lines.at(i).size());
    }
    return bad;
}

// The summed opacity of what a label paints, without any background.
double ink(QWidget* label)
{
    QImage image(label->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

class DocumentsDesktopTest : public DocumentsFixture {
protected:
    void SetUp() override
    {
        DocumentsFixture::SetUp();
        window.widget()->resize(1024, 768);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
        window.widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    }
    void TearDown() override
    {
        if (holder)
            holder->setHierarchyDelegate(nullptr);
        listView.reset();
        DocumentsFixture::TearDown();
    }

    // A key as the window gets it from the system: to whatever holds the keyboard.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.widget()->windowHandle(), key, modifiers);
    }
    QWidget* focus() const { return window.widget()->focusWidget(); }

    // The Videos list of a Documents folder across the window, loaded.
    void showVideosList(const QString& folder)
    {
        listView.reset(KDBrowseLocalCommand::videoCommandWithFolder(folder)->controllerWithFrame(QRectF(0, 0, 1024, 700)));
        holder = qobject_cast<KDPlainCollectionViewHolder*>(listView.get());
        ASSERT_NE(holder, nullptr);
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return holder->loader()->result() == KDLoaderResultDone; }, kWait));
        holder->collectionView()->layoutIfNeeded();
        QCoreApplication::processEvents();
    }
    // The cell showing the row named `name`, nullptr when none does.
    KDDefaultCell* rowCell(const QString& name) const
    {
        const auto& rows = holder->displayArray();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i]->value() && rows[i]->value()->name() == name)
                return qobject_cast<KDDefaultCell*>(
                    holder->collectionView()->cellForItemAtIndexPath(ui::IndexPath{0, i}));
        }
        return nullptr;
    }

    // A file manager shown at the root of a presented navigation controller.
    KDFileManager* showManager()
    {
        auto* manager = new KDFileManager(QString());
        navigation = present(manager);
        manager->view();
        manager->tableView()->layoutIfNeeded();
        return manager;
    }
    static ui::TableViewCell* tableCell(ui::TableView* table, int row)
    {
        table->layoutIfNeeded();
        return table->cellForRowAtIndexPath(ui::IndexPath{0, row});
    }
    static void clickRow(ui::TableView* table, int row)
    {
        ui::TableViewCell* cell = tableCell(table, row);
        ASSERT_NE(cell, nullptr) << row;
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(40, cell->height() / 2));
    }
    // The colour of a row's background near its top right corner, away from
    // its icon, text and button, as the table shows it.
    static QColor rowColour(ui::TableView* table, const QImage& shot, int row)
    {
        ui::TableViewCell* cell = tableCell(table, row);
        if (!cell)
            return QColor();
        const QPoint at = cell->mapTo(table, QPoint(cell->width() - 60, 3));
        return shot.pixelColor(at * shot.devicePixelRatio());
    }
    static QAbstractButton* button(ui::ViewController* screen, const QString& title)
    {
        for (QAbstractButton* b : screen->view()->findChildren<QAbstractButton*>())
            if (b->text() == title && b->isVisible())
                return b;
        return nullptr;
    }

    OneColumnStack stack;
    std::unique_ptr<QWidget> listView;
    KDPlainCollectionViewHolder* holder = nullptr;
    ui::NavigationController* navigation = nullptr;
};

TEST_F(DocumentsDesktopTest, NamesInTheListWrapBetweenTheirPartsAndAreCutOnlyWhereTheyMust)
{
    const QString long_ = QStringLiteral("2024-05-01_trip_to_the_coast_with_friends.mkv");
    const QStringList names = {
        QStringLiteral("long_lecture.mp4"),
        QStringLiteral("2024-05-01_trip.mkv"),
        long_,
        QStringLiteral("Holiday in the mountains.mp4"),
        QStringLiteral("clip.mp4"),
    };
    makeFolder(QStringLiteral("Films"));
    for (const QString& name : names)
        makeFile(QStringLiteral("Films/") + name);
    showVideosList(QStringLiteral("Films"));

    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        KDDefaultCell* cell = rowCell(name);
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->isVisible());
        const ui::Label* label = cell->label()->textLabel()->textLabel();
        const QStringList lines = label->lines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(lines.size(), 2);
        EXPECT_EQ(breaksInsideAPart(name, lines), QStringList());
        // Two lines hold the name whole, or it is cut at the end of the second.
        QString shown = lines.join(QString()).remove(QLatin1Char(' '));
        const QString whole = QString(name).remove(QLatin1Char(' '));
        if (name == long_) {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            shown.chop(1);
            EXPECT_TRUE(whole.startsWith(shown)) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, whole) << lines.join(QLatin1Char('|')).toStdString();
        }
    }
    EXPECT_EQ(rowCell(QStringLiteral("long_lecture.mp4"))->label()->textLabel()->textLabel()->lines().size(), 2)
        << "the name is wider than its row's label";

    // Nothing of the last line is cut off at the bottom: its underscores
    // (below the font's descent) and its shadow show as in a taller label.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ui::Label* shown = rowCell(name)->label()->textLabel()->textLabel();
        ui::Label taller;
        taller.setFont(shown->font());
        taller.setNumberOfLines(shown->numberOfLines());
        taller.setTextAlignment(shown->textAlignment());
        taller.setTextColor(shown->textColor());
        taller.setShadowColor(shown->shadowColor());
        taller.setShadowOffset(shown->shadowOffset());
        taller.setText(shown->text());
        taller.resize(shown->width(), shown->height() + 20);
        ASSERT_EQ(taller.lines(), shown->lines());
        EXPECT_GE(ink(shown), ink(&taller) * 0.99);
    }

    EXPECT_TRUE(holder->grab().toImage().save(screenshotFolder() + QStringLiteral("/documents-long-names.png")));
}

TEST_F(DocumentsDesktopTest, ARightClickOnARowOpensItsCommandsAndReturnRenames)
{
    makeFolder(QStringLiteral("Films"));
    makeFile(QStringLiteral("Films/lecture.mp4"));
    showVideosList(QStringLiteral("Films"));
    KDDefaultCell* cell = rowCell(QStringLiteral("lecture.mp4"));
    ASSERT_NE(cell, nullptr);

    QTest::mouseClick(cell, Qt::RightButton, {}, QPoint(cell->width() / 2, cell->height() / 3));
    auto* sheet = qobject_cast<ui::AlertController*>(root->presentedViewController());
    ASSERT_NE(sheet, nullptr) << "the row's commands are up";
    EXPECT_EQ(sheet->title(), QStringLiteral("lecture.mp4"));
    QAbstractButton* rename = button(sheet, QStringLiteral("Rename"));
    ASSERT_NE(rename, nullptr);
    EXPECT_NE(button(sheet, QStringLiteral("Delete")), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->view()->isVisible(); }));
    EXPECT_TRUE(window.widget()->grab().toImage().save(screenshotFolder() + QStringLiteral("/documents-row-commands.png")));
    QTest::mouseClick(rename, Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* prompt = qobject_cast<ui::AlertController*>(root->presentedViewController());
        return prompt && !prompt->textFields().isEmpty();
    }));
    auto* prompt = qobject_cast<ui::AlertController*>(root->presentedViewController());
    QLineEdit* field = prompt->textFields().first();
    ASSERT_EQ(focus(), field);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("talk"));
    press(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_TRUE(exists(QStringLiteral("Films/talk.mp4")));
    EXPECT_FALSE(exists(QStringLiteral("Films/lecture.mp4")));
    EXPECT_EQ(takeError(), QString());
}

TEST_F(DocumentsDesktopTest, SelectedRowsAreMarkedInTheFileManagerAndTheFolderPicker)
{
    makeFolder(QStringLiteral("Plain"));
    makeFolder(QStringLiteral("Tunes.music"));
    makeFolder(QStringLiteral("Other"));
    makeFile(QStringLiteral("song.mp3"));
    makeFile(QStringLiteral("tune.mp3"));
    KDFileManager* manager = showManager();
    ui::TableView* table = manager->tableView();
    ASSERT_GE(manager->files().size(), 5);
    clickRow(table, 1);
    clickRow(table, 3);
    ASSERT_EQ(table->indexPathsForSelectedItems().size(), 2);
    QCoreApplication::processEvents();

    QImage shot = table->grab().toImage();
    EXPECT_TRUE(shot.save(screenshotFolder() + QStringLiteral("/file-manager-selected-rows.png")));
    for (int row : {1, 3})
        EXPECT_EQ(rowColour(table, shot, row), kSelected) << row;
    for (int row : {0, 2, 4})
        EXPECT_NE(rowColour(table, shot, row), kSelected) << row;

    // The picker marks the folder the files are in, then the one clicked.
    QTest::mouseClick(manager->moveButton(), Qt::LeftButton);
    auto* picker = qobject_cast<KDFoldersTree*>(navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    ui::TableView* folders = picker->tableView();
    ASSERT_GE(folders->numberOfItemsInSection(0), 3);
    QCoreApplication::processEvents();
    shot = folders->grab().toImage();
    EXPECT_EQ(rowColour(folders, shot, 0), kSelected);
    EXPECT_NE(rowColour(folders, shot, 1), kSelected);
    clickRow(folders, 2);
    QCoreApplication::processEvents();
    shot = folders->grab().toImage();
    EXPECT_TRUE(shot.save(screenshotFolder() + QStringLiteral("/folder-picker-selected-row.png")));
    EXPECT_EQ(rowColour(folders, shot, 2), kSelected);
    EXPECT_NE(rowColour(folders, shot, 0), kSelected);
    EXPECT_NE(rowColour(folders, shot, 1), kSelected);
}

TEST_F(DocumentsDesktopTest, ReturnCreatesTheFolderTypedAndEscapeCancelsThePrompt)
{
    KDFileManager* manager = showManager();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Return");
        QTest::mouseClick(manager->addButton(), Qt::LeftButton);
        auto* prompt = qobject_cast<ui::AlertController*>(manager->presentedViewController());
        ASSERT_NE(prompt, nullptr);
        ASSERT_EQ(prompt->textFields().size(), 1);
        ASSERT_EQ(focus(), prompt->textFields().first());
        QTest::keyClicks(focus(), QStringLiteral("Lectures"));
        press(escape ? Qt::Key_Escape : Qt::Key_Return);
        EXPECT_EQ(manager->presentedViewController(), nullptr);
        EXPECT_EQ(root->presentedViewController(), navigation) << "the file manager stays";
        EXPECT_EQ(QFileInfo(doc(QStringLiteral("Lectures.music"))).isDir(), !escape);
    }
    EXPECT_EQ(takeError(), QString());
}

TEST_F(DocumentsDesktopTest, EscapeClosesTheFolderPickerThenTheFileManager)
{
    makeFolder(QStringLiteral("Plain"));
    makeFile(QStringLiteral("song.mp3"));
    KDFileManager* manager = showManager();
    clickRow(manager->tableView(), 1);
    QTest::mouseClick(manager->moveButton(), Qt::LeftButton);
    ASSERT_NE(qobject_cast<KDFoldersTree*>(navigation->topViewController()), nullptr);

    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation->topViewController() == manager; }));
    EXPECT_EQ(root->presentedViewController(), navigation);
    EXPECT_TRUE(exists(QStringLiteral("song.mp3"))) << "nothing was moved";

    press(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->presentedViewController() == nullptr; }));

    // From a subfolder opened by its row's button while the list held the
    // keyboard, Escape goes back to the folder above, as "‹ Back" does, and
    // Escape there closes the file manager.
    manager = showManager();
    clickRow(manager->tableView(), 1);
    ui::TableViewCell* folder = tableCell(manager->tableView(), 0);
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(folder->accessoryView(), nullptr);
    QTest::mouseClick(folder->accessoryView(), Qt::LeftButton, {}, QPoint(15, 15));
    ASSERT_NE(navigation->topViewController(), manager);
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation->topViewController() == manager; }));
    EXPECT_EQ(root->presentedViewController(), navigation);
    press(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->presentedViewController() == nullptr; }));
}

} // namespace
