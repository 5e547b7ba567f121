#pragma once

#include "browser/KDCollectionViewTemplateProtocol.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <memory>

class KDHierarchyColumn;
class KDShadowView;
namespace ui {
class GestureRecognizer;
class SwipeGestureRecognizer;
}

// The column stack of the main screen. It starts with the home column
// filling it; each pushed column slides in from the right while the one
// below shrinks to a strip of smallColumnSize() points with a tab, the one
// below that to its tab alone, and older ones leave the view tree. A tap on a
// shrunk column, a rightward swipe ending in the left half, Escape, BackSpace
// or Alt+Left (keys the column's own widgets leave), or goHome() go back. The
// keyboard follows the top column: a pushed column's list takes it from the
// stack, and the column below gets it back when the top one goes. The home
// column is never removed. Main thread only.
class KDHierarchyHolder : public QWidget, public KDCollectionViewTemplateDelegate {
    Q_OBJECT
public:
    // Duration of the push and pop animations, in seconds.
    static constexpr qreal AnimationDuration = 0.35;

    // `homeProvider` makes the home column; empty means the home menu
    // (KDMenuLoader::homeColumn).
    explicit KDHierarchyHolder(const QRectF& frame, QWidget* parent = nullptr, KDColumnProvider homeProvider = {});
    ~KDHierarchyHolder() override;

    // The stack, home column first; never empty.
    const QList<std::shared_ptr<KDHierarchyColumn>>& columns() const { return m_columns; }
    // The width of the previous column while shrunk (80 at creation).
    int smallColumnSize() const { return m_smallColumnSize; }

    // Adds one column made by `provider` for `frame` at the back of the
    // stack's views; enables the toolbar's Home button above one column.
    void addColumnWithFrame(const QRectF& frame, const KDColumnProvider& provider);

    // KDCollectionViewTemplateDelegate: only the top column may run a
    // command; asking from any other one goes back one column instead.
    bool collectionShouldLoadCommand(KDCollectionViewTemplateProtocol* view) override;
    void collectionPushNextController(KDColumnProvider provider, const QString& name,
                                      std::optional<ui::IndexPath> selected) override;

    // Removes the top column, animated (nothing with one column).
    void collectionGoBack();
    // Goes back until only the home column is left.
    void goHome();

    // Goes back when the swipe has ended in the left half of the stack.
    void handleSwipe(ui::GestureRecognizer* recognizer);
    ui::SwipeGestureRecognizer* swipeRecognizer() const { return m_swipe; }

    // The shrunk width for the current size: 80 below a smaller side of 400,
    // 100 above 700, linear in between.
    void adjustColumnSize();
    // Places the columns for the current size and number of columns.
    void layoutSubviews();

    // The frames layoutSubviews() gives the views and shadow views of the
    // columns it places, in column order (tests, animations).
    struct ColumnFrames {
        QWidget* view = nullptr;
        QRectF viewFrame;
        bool placesView = false;
        KDShadowView* shadow = nullptr;
        QRectF shadowFrame;
        bool placesShadow = false;
    };
    QList<ColumnFrames> columnFrames() const;

    // Gives the keyboard to the top column's list.
    void focusTopColumn();
    // Where Tab stops in the top column: its list, then its other controls
    // (search field, "•••") in their order. The columns below take no Tab.
    QList<QWidget*> tabStops() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab goes on from the top column to what the screen around the stack
    // puts after it; a stack standing alone keeps Tab in its top column.
    bool focusNextPrevChild(bool next) override;
    // A window without a keyboard focus starts on the top column's list.
    void showEvent(QShowEvent* event) override;

private:
    void layoutSubviews(bool animated);
    // Whether the keyboard is somewhere in the stack.
    bool holdsFocus() const;

    QList<std::shared_ptr<KDHierarchyColumn>> m_columns;
    int m_smallColumnSize = 80;
    ui::SwipeGestureRecognizer* m_swipe = nullptr;
};
