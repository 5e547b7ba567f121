/*
 * Keeps a stack of column widgets in which the last one gets the main area, and turns pushes, pops
 * and resizes into new frames. A push or pop changes m_columns at once and then has
 * layoutSubviews() slide the widgets to the frames of columnFrames(); hiding or deleting what went
 * out of sight waits until the animation has finished. Columns ask for commands and pushes through
 * the delegate methods, while back keys and swipes end in collectionGoBack(). The frames depend on
 * m_smallColumnSize, so it is refreshed before each layout.
 */
#include "app/KDHierarchyHolder.h"

#include "app/KDHierarchyColumn.h"
#include "app/KDMainViewController.h"
#include "app/KDMenuLoader.h"
#include "app/KDShadowView.h"
#include "app/KDToolbar.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/KeyboardFocus.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr int kTabHeight = 17;

// Tells assistive tools that the children of the widget have changed; without an active one no
// event is built.
void screenChanged(QWidget* widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void place(QWidget* widget, const QRectF& frame, bool animated)
{
    // The callers pass guarded or looked-up pointers, so a widget that is already gone is skipped
    // here.
    if (!widget)
        return;
    if (animated)
        ui::Animation::animateFrame(widget, frame, KDHierarchyHolder::AnimationDuration);
    else
        widget->setGeometry(frame.toRect());
}

} // namespace

KDHierarchyHolder::KDHierarchyHolder(const QRectF& frame, QWidget* parent, KDColumnProvider homeProvider)
    : QWidget(parent)
{
    setGeometry(frame.toRect());
    if (!homeProvider)
        homeProvider = [](const QRectF& f) { return KDMenuLoader::homeColumn(f); };
    addColumnWithFrame(QRectF(QPointF(0, 0), frame.size()), homeProvider);

    m_swipe = new ui::SwipeGestureRecognizer(this);
    m_swipe->setDirection(ui::SwipeGestureRecognizer::Right);
    m_swipe->addTarget([this](ui::GestureRecognizer* recognizer) { handleSwipe(recognizer); });
}

KDHierarchyHolder::~KDHierarchyHolder() = default;

// When the provider is empty or makes no view, the stack stays as it was; a caller can tell this
// only from the unchanged number of columns.
void KDHierarchyHolder::addColumnWithFrame(const QRectF& frame, const KDColumnProvider& provider)
{
    QWidget* view = provider ? provider(frame) : nullptr;
    if (!view) {
        qWarning("[KDHierarchyHolder] the column provider made no view");
        return;
    }
    // Reparenting hides a widget, so the view needs the explicit show() below.
    view->setParent(this);
    view->setGeometry(frame.toRect());
    if (KDCollectionViewTemplateProtocol* column = dynamic_cast<KDCollectionViewTemplateProtocol*>(view))
        column->setHierarchyDelegate(this);
    view->setProperty("tag", int(m_columns.size()));
    // The view and then its shadow go to the very back, so older columns lie in front of newer
    // ones and each shadow lies behind its own view. A pushed column therefore slides in beneath
    // the strips.
    view->lower();
    view->show();

    const int s = m_smallColumnSize;
    // The shadow starts with its right edge at x = 0, just outside the left side: with s = 80 it
    // spans -100 to 0.
    auto* shadow = new KDShadowView(QRectF(-s - 20, 0, s + 20, height()), kTabHeight, this);
    shadow->lower();
    shadow->show();

    m_columns.append(std::make_shared<KDHierarchyColumn>(view, shadow));
    KDToolbar::shared()->enableHomeButton(m_columns.size() > 1);
}

// Finds the asking column by its protocol pointer. An unknown one is refused without going back,
// and a lower one closes just the top column, however deep it lies.
bool KDHierarchyHolder::collectionShouldLoadCommand(KDCollectionViewTemplateProtocol* view)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i]->column() == view) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    if (index + 1 == m_columns.size())
        return true;
    // A tap on a shrunk column closes the column in front of it.
    collectionGoBack();
    return false;
}

void KDHierarchyHolder::collectionPushNextController(KDColumnProvider provider, const QString& name,
                                                     std::optional<ui::IndexPath> selected)
{
    if (m_columns.isEmpty())
        return;
    // Held by shared pointer, because the append below may move the list's storage and makes
    // another column the last one.
    const std::shared_ptr<KDHierarchyColumn> previous = m_columns.last();
    if (KDShadowView* shadow = previous->shadowView())
        shadow->setText(name);

    const int s = m_smallColumnSize;
    const qsizetype before = m_columns.size();
    // Remembered before the new view comes in, so that the push moves the keyboard only if the
    // stack already had it and takes it from nothing outside.
    const bool keyboardHere = holdsFocus();
    // The new column starts right of the visible area at x = width(), which gives
    // layoutSubviews(true) the distance to slide it in.
    addColumnWithFrame(QRectF(width(), 0, width() - (s + 20), height()), provider);
    if (m_columns.size() == before)
        return;
    if (keyboardHere)
        focusTopColumn();

    // The new column slides in from the right while the others move left.
    if (KDCollectionViewTemplateProtocol* column = previous->column())
        column->setSelected(selected);
    layoutSubviews(true);

    QPointer<KDHierarchyHolder> self(this);
    const std::weak_ptr<KDHierarchyColumn> weakPrevious = previous;
    // The step does nothing: this animation only runs for as long as the frame animations, to do
    // the clean-up at their end.
    ui::Animation::animate(
        AnimationDuration, [](qreal) {},
        [self, weakPrevious](bool finished) {
            // Unfinished: the stack is going (as at quit) and its columns
            // with it; it is no longer whole, though its guard is still set.
            if (!finished || !self)
                return;
            // The column may have been popped and released while the animation ran, hence the weak
            // pointer.
            if (const auto column = weakPrevious.lock())
                if (KDCollectionViewTemplateProtocol* view = column->column())
                    view->completeUITransition();
            // Columns fully out of sight leave the view tree.
            const qsizetype n = self->m_columns.size();
            // The size is read now rather than at the push, so the indices fit the current stack.
            // With three columns the home view is hidden but its tab stays; with four, column 1's
            // view and the home shadow are hidden.
            if (n >= 3)
                if (QWidget* view = self->m_columns[n - 3]->collectionView())
                    view->hide();
            if (n >= 4)
                if (KDShadowView* shadow = self->m_columns[n - 4]->shadowView())
                    shadow->hide();
            screenChanged(self);
        },
        this);
}

// Pops the last column in m_columns immediately and animates afterwards, so a second call during
// the animation already works on the shorter stack. Views hidden by earlier pushes must be shown
// first, or they would slide back unseen.
void KDHierarchyHolder::collectionGoBack()
{
    const qsizetype n = m_columns.size();
    if (n < 2)
        return;

    // After the pop these are the previous view and the tab strip again.
    if (n >= 3)
        if (QWidget* view = m_columns[n - 3]->collectionView()) {
            // Raising this view, and after it the older shadow, restores the order with older
            // columns in front.
            view->show();
            view->raise();
        }
    if (n >= 4)
        if (KDShadowView* shadow = m_columns[n - 4]->shadowView()) {
            shadow->show();
            shadow->raise();
        }
    if (KDCollectionViewTemplateProtocol* column = m_columns[n - 2]->column())
        column->setSelected(std::nullopt);

    const bool keyboardHere = holdsFocus();
    // The column has to leave the list before focusTopColumn() and layoutSubviews(), which both
    // take the last entry as the top.
    const std::shared_ptr<KDHierarchyColumn> leaving = m_columns.takeLast();
    if (keyboardHere)
        focusTopColumn();
    const int s = m_smallColumnSize;
    layoutSubviews(true);
    QPointer<QWidget> leavingView = leaving->collectionView();
    QPointer<KDShadowView> leavingShadow = leaving->shadowView();
    // The layout no longer covers the popped column, so its widgets are sent out separately: the
    // view to the right, the shadow to the left.
    if (leavingView)
        place(leavingView, QRectF(width(), 0, leavingView->width(), height()), true);
    if (leavingShadow)
        place(leavingShadow, QRectF(-s - 20, 0, s + 20, height()), true);

    QPointer<KDHierarchyHolder> self(this);
    ui::Animation::animate(
        AnimationDuration, [](qreal) {},
        [self, leavingView, leavingShadow](bool finished) {
            // Unfinished: the stack is going, and the leaving views, still
            // its children, go with it.
            if (!finished)
                return;
            // The leaving column is no longer in the stack: its views go.
            if (leavingView)
                leavingView->deleteLater();
            if (leavingShadow)
                leavingShadow->deleteLater();
            if (self)
                screenChanged(self);
        },
        this);
    KDToolbar::shared()->enableHomeButton(m_columns.size() > 1);
}

void KDHierarchyHolder::goHome()
{
    // Ends because each call shortens the list before it returns; four columns take three calls.
    while (m_columns.size() >= 2)
        collectionGoBack();
}

void KDHierarchyHolder::handleSwipe(ui::GestureRecognizer* recognizer)
{
    if (recognizer->state() != ui::GestureRecognizer::State::Ended)
        return;
    // Measured where the swipe ended: in a stack 1000 wide, x = 499 goes back and x = 500 does
    // not.
    if (recognizer->locationInView(this).x() < width() / 2.0)
        collectionGoBack();
}

void KDHierarchyHolder::adjustColumnSize()
{
    // The smaller side decides, and fractions are cut off: 550 gives 3000 / 300 + 80 = 90, and 480
    // gives 85. Both ends meet the fixed values, 80 at 400 and 100 at 700.
    const int m = int(std::min(width(), height()));
    if (m < 400)
        m_smallColumnSize = 80;
    else if (m > 700)
        m_smallColumnSize = 100;
    else
        m_smallColumnSize = int((m * 20.0 - 8000.0) / 300.0 + 80.0);
}

// Only computes and moves nothing. Columns too old to be placed keep their flags false, so
// layoutSubviews() leaves them where they are. Example with W = 1000, s = 100, no insets and three
// columns: the home view spans -82 to 0 and its shadow -102 to 18, the middle view 18 to 100 and
// its shadow 0 to 120, the top view 120 to 1000.
QList<KDHierarchyHolder::ColumnFrames> KDHierarchyHolder::columnFrames() const
{
    const qsizetype n = m_columns.size();
    QList<ColumnFrames> frames(n);
    for (qsizetype i = 0; i < n; ++i) {
        frames[i].view = m_columns[i]->collectionView();
        frames[i].shadow = m_columns[i]->shadowView();
    }
    if (n == 0)
        return frames;

    const qreal s = m_smallColumnSize;
    const qreal W = width();
    const qreal H = height();
    const QMarginsF insets = KDMainViewController::safeAreaInsets();
    const KDMainViewController::InterfaceOrientation orientation = KDMainViewController::interfaceOrientation();
    // A side inset counts only in the landscape orientation named here; otherwise it is 0 and the
    // columns reach the edge.
    const qreal L = orientation == KDMainViewController::InterfaceOrientation::LandscapeRight ? int(insets.left()) : 0;
    const qreal R = orientation == KDMainViewController::InterfaceOrientation::LandscapeLeft ? int(insets.right()) : 0;

    const auto setView = [&](qsizetype i, const QRectF& r) {
        frames[i].viewFrame = r;
        frames[i].placesView = true;
    };
    const auto setShadow = [&](qsizetype i, const QRectF& r) {
        frames[i].shadowFrame = r;
        frames[i].placesShadow = true;
    };
    const QRectF hiddenShadow(-s - 20, 0, s + 20, H);

    if (n == 1) {
        setView(0, QRectF(0, 0, W, H));
        setShadow(0, hiddenShadow);
        return frames;
    }
    const qsizetype last = n - 1;
    const qsizetype previous = n - 2;
    if (n == 2) {
        setView(previous, QRectF(L, 0, s, H));
        setShadow(previous, QRectF(0, 0, L + 20 + s, H));
    } else {
        const qsizetype secondPrevious = n - 3;
        setView(secondPrevious, QRectF(18 - s, 0, s - 18, H));
        setShadow(secondPrevious, QRectF(-2 - s, 0, L + 20 + s, H));
        setView(previous, QRectF(L + 18, 0, s - 18, H));
        setShadow(previous, QRectF(0, 0, L + 20 + s, H));
        // The fourth column from the top loses its tab: its shadow moves left until its right edge
        // is at 0. Its view was already outside.
        if (n >= 4)
            setShadow(n - 4, QRectF(-20 - s, 0, s + 20, H));
    }
    // L cancels out on the right, so the view ends at W - R whatever the strip's width.
    setView(last, QRectF(L + 20 + s, 0, W - (s + 20) - L - R, H));
    setShadow(last, hiddenShadow);
    return frames;
}

void KDHierarchyHolder::layoutSubviews()
{
    layoutSubviews(false);
}

void KDHierarchyHolder::layoutSubviews(bool animated)
{
    // Has to come first, since columnFrames() reads the strip width set here.
    adjustColumnSize();
    for (const ColumnFrames& f : columnFrames()) {
        if (f.placesView)
            place(f.view, f.viewFrame, animated);
        if (f.placesShadow)
            place(f.shadow, f.shadowFrame, animated);
    }
}

// The focus widget is null while the application has no keyboard focus, and the answer is then
// false.
bool KDHierarchyHolder::holdsFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void KDHierarchyHolder::focusTopColumn()
{
    if (m_columns.isEmpty())
        return;
    QWidget* view = m_columns.last()->collectionView();
    if (!view)
        return;
    // The column's own list (a column may be the list itself, or hold it).
    auto* list = qobject_cast<ui::CollectionView*>(view);
    if (!list) {
        // Takes the first list that is not itself hidden. Unlike isVisible(), isHidden() does not
        // rule out a list merely because a parent is not shown yet.
        for (ui::CollectionView* candidate : view->findChildren<ui::CollectionView*>()) {
            if (!candidate->isHidden()) {
                list = candidate;
                break;
            }
        }
    }
    QWidget* target = list ? static_cast<QWidget*>(list) : view;
    target->setFocus(Qt::OtherFocusReason);
}

QList<QWidget*> KDHierarchyHolder::tabStops() const
{
    QWidget* top = m_columns.isEmpty() ? nullptr : m_columns.last()->collectionView();
    return top ? ui::tabStops(top) : QList<QWidget*>();
}

bool KDHierarchyHolder::focusNextPrevChild(bool next)
{
    // Inside a parent, the base class hands the Tab on upwards, so the surrounding screen decides
    // the order.
    if (parentWidget())
        return QWidget::focusNextPrevChild(next);
    return ui::moveFocusAlong(tabStops(), next) || QWidget::focusNextPrevChild(next);
}

void KDHierarchyHolder::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window remembers its focus widget even while inactive, so showing the stack again does
    // not pull the keyboard away from another control.
    if (!window()->focusWidget())
        focusTopColumn();
}

void KDHierarchyHolder::keyPressEvent(QKeyEvent* event)
{
    // Keys the top column's widgets left: the ones that go back a column.
    if (ui::isBackKey(event) && m_columns.size() >= 2) {
        collectionGoBack();
        event->accept();
        return;
    }
    // With only the home column, a back key also goes on from here, so a parent may still use it.
    QWidget::keyPressEvent(event);
}

void KDHierarchyHolder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Not animated, so the columns keep up with the window while it is being resized.
    layoutSubviews(false);
}
