// The column stack from the keyboard, with real list columns in a shown
// window: Return opens the focused row's column and the keyboard follows it;
// Escape, BackSpace and Alt+Left go back one column as a click on the shrunk
// column does, giving the keyboard back to the column below; Tab goes through
// the top column's list and search field (with its Cancel while it edits) only.
#include "app/KDHierarchyColumn.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDMainViewController.h"
#include "app/KDShadowView.h"
#include "browser/KDCollectionView.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDSearchView.h"
#include "cast/lists/ListScreenTestSupport.h"
#include "cast/KDRenderersList.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/SearchBar.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDGeneralSettings.h"
#include "support/BackKeys.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

class BatchLoader : public KDPlainLoader {
public:
    using KDPlainLoader::addItems;
    void start() override {}
};

QWidget* listColumn(const QRectF& frame, int depth);

// Opens the next, deeper list column.
class DeeperCommand : public KDCommand {
public:
    explicit DeeperCommand(int depth)
        : m_depth(depth)
    {
        setType(KDCommandTypeOpen);
    }
    QWidget* controllerWithFrame(const QRectF& frame) override { return listColumn(frame, m_depth + 1); }

private:
    int m_depth;
};

// A plain list of six folders "<depth>-1" ... "<depth>-6".
QWidget* listColumn(const QRectF& frame, int depth)
{
    auto loader = std::make_shared<BatchLoader>();
    auto* column = new KDPlainCollectionViewHolder(frame, loader);
    const KDCommandPtr deeper = std::make_shared<DeeperCommand>(depth);
    QList<KDListViewElementPtr> rows;
    for (int i = 1; i <= 6; ++i)
        rows.append(KDListViewElement::elementWithName(QStringLiteral("%1-%2").arg(depth).arg(i),
                                                       QStringLiteral("%icons%/folder.png"), true, nullptr, nullptr,
                                                       QStringLiteral("KDDefaultCell"), deeper, {}));
    loader->addItems(rows);
    return column;
}

class ColumnStackKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Animation::setAnimationsEnabled(false);
        KDMainViewController::setSafeAreaInsets({});
        KDMainViewController::setInterfaceOrientation(KDMainViewController::InterfaceOrientation::Portrait);
        KDRenderersList::resetShared();
        KDDLNASettings::resetShared();
        KDGeneralSettings::resetShared();
        // Lists as rows, one under the other.
        KDGeneralSettings::shared().setViewMode(3);
        KDRenderersList::shared().setCurrentRenderer(std::make_shared<listtest::ScriptedRenderer>());
        stack = std::make_unique<KDHierarchyHolder>(QRectF(0, 0, 1024, 724), nullptr,
                                                    [](const QRectF& frame) { return listColumn(frame, 0); });
        stack->show();
        stack->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(stack.get()));
        list(0)->clearFocus();
        list(0)->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list(0)->hasFocus());
    }
    void TearDown() override
    {
        stack.reset();
        KDRenderersList::resetShared();
        KDDLNASettings::resetShared();
        KDGeneralSettings::resetShared();
    }

    KDPlainCollectionViewHolder* column(qsizetype i) const
    {
        return dynamic_cast<KDPlainCollectionViewHolder*>(stack->columns().at(i)->collectionView());
    }
    KDCollectionView* list(qsizetype i) const { return column(i)->collectionView(); }
    qsizetype depth() const { return stack->columns().size(); }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(stack->windowHandle(), key, modifiers);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The row of column i the keyboard's ring is drawn around.
    std::optional<int> ringedRow(qsizetype i) const
    {
        KDCollectionView* l = list(i);
        l->layoutIfNeeded();
        auto* ring = l->contentWidget()->findChild<QWidget*>(QStringLiteral("CollectionViewFocusRing"));
        if (!ring || !ring->isVisible())
            return std::nullopt;
        for (const ui::IndexPath& ip : l->indexPathsForVisibleItems()) {
            ui::CollectionViewCell* cell = l->cellForItemAtIndexPath(ip);
            if (cell && cell->isVisible() && cell->geometry() == ring->geometry())
                return ip.item;
        }
        return std::nullopt;
    }

    // Home, then by arrows to `row` (a wide list puts rows side by side),
    // then Return: the keyboard ends in the new column.
    void openRow(int row)
    {
        const qsizetype before = depth();
        KDCollectionView* l = list(before - 1);
        l->layoutIfNeeded();
        press(Qt::Key_Home);
        const QRectF goal = l->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, row})->frame;
        for (int i = 0; i < 20 && ringedRow(before - 1) && ringedRow(before - 1) != row; ++i) {
            const QRectF here = l->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, *ringedRow(before - 1)})->frame;
            press(goal.top() >= here.bottom() - 1 ? Qt::Key_Down
                  : goal.bottom() <= here.top() + 1 ? Qt::Key_Up
                  : goal.left() > here.left() ? Qt::Key_Right
                                              : Qt::Key_Left);
        }
        ASSERT_EQ(ringedRow(before - 1), row);
        press(Qt::Key_Return);
        ASSERT_EQ(depth(), before + 1) << "Return opened no column";
        ASSERT_TRUE(list(before)->hasFocus()) << "the keyboard stayed behind";
    }

    testsupport::TestHome home;
    std::unique_ptr<KDHierarchyHolder> stack;
};

} // namespace

TEST_F(ColumnStackKeyboardTest, BackKeysGoBackOneColumnAndTheKeyboardGoesWithThem)
{
    for (const testsupport::NamedKey& c : testsupport::backKeys()) {
        SCOPED_TRACE(c.name);
        // Three columns deep from the home list, each from another row.
        openRow(2);
        openRow(4);
        openRow(1);
        ASSERT_EQ(depth(), 4);
        EXPECT_EQ(column(0)->selected(), (ui::IndexPath{0, 2}));
        // The new column's list shows its ring at once.
        EXPECT_EQ(ringedRow(3), 0);

        const int opened[] = {2, 4, 1};
        for (qsizetype back = 3; back >= 1; --back) {
            press(c.key, c.modifiers);
            ASSERT_EQ(depth(), back);
            // As a click on the shrunk column: it is whole again, and holds
            // the keyboard on the row it had opened.
            EXPECT_FALSE(column(back - 1)->selected().has_value());
            EXPECT_TRUE(list(back - 1)->hasFocus());
            EXPECT_EQ(ringedRow(back - 1), opened[back - 1]);
        }
        // The home column stays.
        press(c.key, c.modifiers);
        EXPECT_EQ(depth(), 1);
    }
}

TEST_F(ColumnStackKeyboardTest, PlainLeftAndKeysTypedInTheSearchFieldStayThere)
{
    openRow(3);
    // Left with no row to its left goes on to the stack, which leaves it.
    press(Qt::Key_Home);
    press(Qt::Key_Left);
    EXPECT_EQ(depth(), 2);

    // Tab to the search field: BackSpace edits the text there.
    press(Qt::Key_Tab);
    QLineEdit* field = column(1)->searchView()->searchBar()->textField();
    ASSERT_TRUE(field->hasFocus()) << "Tab did not reach the search field";
    QTest::keyClicks(field, QStringLiteral("1-"));
    press(Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    EXPECT_EQ(depth(), 2);

    // Tab goes on to the field's Cancel and, in a stack standing alone,
    // comes round to the top column's list, never to the column below.
    press(Qt::Key_Tab);
    EXPECT_TRUE(column(1)->searchView()->searchBar()->cancelButton()->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_TRUE(list(1)->hasFocus());
    press(Qt::Key_Backtab);
    EXPECT_TRUE(column(1)->searchView()->searchBar()->cancelButton()->hasFocus());
    press(Qt::Key_Backtab);
    EXPECT_TRUE(field->hasFocus());
}
