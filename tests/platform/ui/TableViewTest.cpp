#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using ui::IndexPath;
using ui::TableViewCell;

namespace {

// Two titled sections (3 and 40 rows) and an untitled one of 2 rows; row 1/0
// is 60 points high; styles and accessories vary by row.
class Source : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int newCells = 0;
    QList<IndexPath> selected;

    int numberOfSections(ui::TableView*) override { return 3; }
    int numberOfRowsInSection(ui::TableView*, int section) override { return section == 1 ? 40 : section == 0 ? 3 : 2; }
    QString titleForHeaderInSection(ui::TableView*, int section) override
    {
        return section < 2 ? QStringLiteral("Header %1").arg(section) : QString();
    }
    QString titleForFooterInSection(ui::TableView*, int section) override
    {
        return section == 0 ? QStringLiteral("Footer") : QString();
    }
    qreal heightForRowAtIndexPath(ui::TableView*, const IndexPath& ip) override
    {
        return ip == IndexPath{1, 0} ? 60 : -1;
    }
    TableViewCell* cellForRowAtIndexPath(ui::TableView* table, const IndexPath& ip) override
    {
        const QString id = ip.section == 0 ? "value1" : "plain";
        TableViewCell* cell = table->dequeueReusableCellWithIdentifier(id);
        if (!cell) {
            ++newCells;
            cell = new TableViewCell(ip.section == 0 ? TableViewCell::Style::Value1 : TableViewCell::Style::Default, id);
        }
        cell->textLabel()->setText(QStringLiteral("Row %1").arg(ip.item));
        if (cell->detailTextLabel())
            cell->detailTextLabel()->setText("On");
        cell->setAccessoryType(ip.item == 1 ? TableViewCell::AccessoryType::Checkmark
                                            : TableViewCell::AccessoryType::None);
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView*, const IndexPath& ip) override { selected.append(ip); }
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = std::make_unique<ui::TableView>();
        table->setDataSource(&source);
        table->setDelegate(&source);
        table->resize(320, 480);
        table->show();
        QCoreApplication::processEvents();
        table->layoutIfNeeded();
    }

    Source source;
    std::unique_ptr<ui::TableView> table;
};

TEST_F(TableViewTest, RowsHeadersAndFootersAreStackedByTheirHeights)
{
    EXPECT_EQ(table->rowHeight(), 44);
    EXPECT_EQ(table->style(), ui::TableViewLayout::Style::Plain);
    // Header 28, three rows, footer 28, header 28, then section 1's rows.
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 0})->geometry(), QRect(0, 28, 320, 44));
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{1, 0})->geometry(), QRect(0, 28 + 132 + 56, 320, 60));
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{1, 1})->geometry(), QRect(0, 28 + 132 + 56 + 60, 320, 44));
    EXPECT_EQ(table->contentSize(), QSizeF(320, 28 + 132 + 28 + 28 + 60 + 39 * 44 + 2 * 44));

    auto* header = table->supplementaryViewForElementKind(ui::kElementKindSectionHeader, IndexPath{1, 0});
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->geometry(), QRect(0, 188, 320, 28));
    EXPECT_EQ(header->findChild<ui::Label*>()->text(), "Header 1");
    auto* footer = table->supplementaryViewForElementKind(ui::kElementKindSectionFooter, IndexPath{0, 0});
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->findChild<ui::Label*>()->text(), "Footer");

    // The untitled last section has no header, also at the end of the list.
    table->scrollToRowAtIndexPath(IndexPath{2, 1}, ui::CollectionView::ScrollPosition::Bottom);
    ASSERT_NE(table->cellForRowAtIndexPath(IndexPath{2, 1}), nullptr);
    EXPECT_EQ(table->supplementaryViewForElementKind(ui::kElementKindSectionHeader, IndexPath{2, 0}), nullptr);
    EXPECT_EQ(table->contentOffset().y(), table->contentSize().height() - 480);
}

TEST_F(TableViewTest, CellStylesAndAccessoriesArePlaced)
{
    TableViewCell* checked = table->cellForRowAtIndexPath(IndexPath{0, 1});
    TableViewCell* plain = table->cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->style(), TableViewCell::Style::Value1);
    EXPECT_EQ(checked->accessoryType(), TableViewCell::AccessoryType::Checkmark);
    // Value1: the detail text sits at the right, left of the checkmark; the
    // title at the left.
    const QRect detail = checked->detailTextLabel()->geometry();
    const QRect detailWithoutMark = plain->detailTextLabel()->geometry();
    EXPECT_EQ(detailWithoutMark.right() + 1, 320 - 16);
    EXPECT_LT(detail.right(), detailWithoutMark.right() - 14);
    EXPECT_GT(detail.width(), 0);
    EXPECT_EQ(checked->textLabel()->geometry().left(), 16);
    EXPECT_LT(checked->textLabel()->geometry().right(), detail.left());

    // An accessory view replaces the mark; an image pushes the title right.
    auto* accessory = new QWidget;
    accessory->resize(50, 30);
    plain->setAccessoryView(accessory);
    EXPECT_EQ(accessory->geometry(), QRect(320 - 16 - 50, 7, 50, 30));
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    plain->imageView()->setImage(image);
    plain->layoutSubviews();
    EXPECT_TRUE(plain->imageView()->isVisible());
    EXPECT_GT(plain->textLabel()->geometry().left(), plain->imageView()->geometry().right());

    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{1, 2})->detailTextLabel(), nullptr);
}

TEST_F(TableViewTest, ClickSelectsARowAndCellsAreReused)
{
    // Row 1/1 starts at 276.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(100, 290));
    EXPECT_EQ(source.selected, QList<IndexPath>({IndexPath{1, 1}}));
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath{1, 1})->isSelected());

    for (int y = 0; y < 2000; y += 100)
        table->setContentOffset(QPointF(0, y));
    table->setContentOffset(QPointF(0, 0));
    // No more than the rows of the visible area and its margins (960 points
    // of 44-point rows) of one kind, and the three value rows of the other.
    EXPECT_LE(source.newCells, 960 / 44 + 2 + 3);
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 2})->textLabel()->text(), "Row 2");
}

} // namespace

namespace {

// One section of two rows whose footer is a view of its own, 60 high.
class OwnFooterSource : public ui::TableViewDataSource {
public:
    int numberOfRowsInSection(ui::TableView*, int) override { return 2; }
    TableViewCell* cellForRowAtIndexPath(ui::TableView* table, const IndexPath&) override
    {
        TableViewCell* cell = table->dequeueReusableCellWithIdentifier("c");
        return cell ? cell : new TableViewCell(TableViewCell::Style::Default, "c");
    }
    QString titleForFooterInSection(ui::TableView*, int) override { return "ignored title"; }
    ui::CollectionReusableView* viewForFooterInSection(ui::TableView* table, int section) override
    {
        return table->dequeueReusableSupplementaryView(ui::kElementKindSectionFooter, "own", IndexPath{section, 0});
    }
    qreal heightForFooterInSection(ui::TableView*, int) override { return 60; }
};

} // namespace

TEST(TableViewFooter, AFooterViewOfItsOwnTakesItsHeightAndReplacesTheTitle)
{
    OwnFooterSource source;
    ui::TableView table;
    table.registerSupplementaryViewClass(ui::kElementKindSectionFooter, "own", [] {
        auto* view = new ui::CollectionReusableView;
        view->setObjectName("ownFooter");
        return view;
    });
    table.setDataSource(&source);
    table.resize(320, 480);
    table.show();
    QCoreApplication::processEvents();
    table.layoutIfNeeded();

    auto* footer = table.supplementaryViewForElementKind(ui::kElementKindSectionFooter, IndexPath{0, 0});
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->objectName(), "ownFooter");
    EXPECT_EQ(footer->geometry(), QRect(0, 88, 320, 60));
    EXPECT_EQ(table.contentSize(), QSizeF(320, 88 + 60));
}

namespace {

// One row whose switch is made anew each time the row is drawn; toggling it
// reloads the table, as settings screens do when a switch changes what they
// list.
class SwitchRowSource : public ui::TableViewDataSource {
public:
    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    TableViewCell* cellForRowAtIndexPath(ui::TableView* table, const IndexPath&) override
    {
        TableViewCell* cell = table->dequeueReusableCellWithIdentifier("switch");
        if (!cell)
            cell = new TableViewCell(TableViewCell::Style::Default, "switch");
        cell->textLabel()->setText(QStringLiteral("Subtitles"));
        auto* control = new ui::Switch;
        control->setOn(on);
        QObject::connect(control, &ui::Switch::valueChanged, table, [this, table](bool value) {
            on = value;
            table->reloadData();
        });
        cell->setAccessoryView(control);
        return cell;
    }
    bool on = false;
};

} // namespace

TEST(TableViewAccessory, AnAccessoryReplacedFromItsOwnClickOutlivesTheClick)
{
    SwitchRowSource source;
    ui::TableView table;
    table.setDataSource(&source);
    table.resize(320, 200);
    table.show();
    QCoreApplication::processEvents();
    table.layoutIfNeeded();

    TableViewCell* cell = table.cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_NE(cell, nullptr);
    QPointer<QWidget> clicked = cell->accessoryView();
    ASSERT_TRUE(clicked);
    QTest::mouseClick(clicked, Qt::LeftButton, {}, clicked->rect().center());

    // The reload gave the row a new switch while the old one was still in
    // its own click: the old one is out of sight and goes once events run.
    EXPECT_TRUE(source.on);
    ASSERT_FALSE(clicked.isNull()) << "the switch was deleted inside its own click";
    EXPECT_TRUE(clicked->isHidden());
    auto* fresh = qobject_cast<ui::Switch*>(table.cellForRowAtIndexPath(IndexPath{0, 0})->accessoryView());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, clicked.data());
    EXPECT_TRUE(fresh->isOn());
    EXPECT_TRUE(fresh->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked.isNull(); }, 2000));

    // The new switch turns the setting off again the same way.
    QTest::mouseClick(fresh, Qt::LeftButton, {}, fresh->rect().center());
    EXPECT_FALSE(source.on);
}
