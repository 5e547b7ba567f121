/*
 * Shows a set of pictures twice, as a list and as swipeable pages, and sends the chosen one to a
 * remote renderer. Taps, Previous and Next, swipes and playOn all lead to selectRow, which asks
 * m_helper to stop; srhCloseCompleted then takes the row selected in the table at that moment,
 * fetches its address and starts it. The table's selection therefore has to be set before
 * selectRow runs. m_lastIndex remembers the last row acted on, so that a repeated selection merely
 * scrolls the pages.
 */
#include "cast/RemoteImagePlayer.h"

#include "browser/KDCoverImageView.h"
#include "model/KNUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"

#include <QPointer>

#include <cmath>

namespace {

const QString kPageIdentifier = QStringLiteral("cell");
const QString kRowIdentifier = QStringLiteral("Cell");
const QString kPictureIcon = QStringLiteral("%icons%/image.png");

RemoteImagePlayer*& instance()
{
    static RemoteImagePlayer* player = nullptr;
    return player;
}

// A plain view filled with its palette's colour (a style sheet would pass
// the colour on to every view inside it).
QWidget* filled(QWidget* view, const QColor& color)
{
    // Qt fills a plain child widget with its Window colour when this flag is set; without it the
    // parent shows through.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    return view;
}

QWidget* filled(QWidget* parent, int grey)
{
    return filled(new QWidget(parent), QColor(grey, grey, grey));
}

// One page: the picture's cover, square, at most 256 points, centred.
class RemoteImagePlayerCollectionCell : public ui::CollectionViewCell {
public:
    RemoteImagePlayerCollectionCell()
    {
        m_cover = new KDCoverImageView(contentView());
    }
    void setCoverArt(const std::shared_ptr<KNCoverArt>& cover) { m_cover->setCoverArt(cover, kPictureIcon); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        ui::CollectionViewCell::resizeEvent(event);
        // A page of 400 by 300 gives a side of 256 at x 72 and y 22.
        const int side = std::min(256, std::min(width(), height()));
        m_cover->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
    }

private:
    KDCoverImageView* m_cover = nullptr;
};

// One row of the list: the cover at the left, the name at the right.
class RemoteTableViewCell : public ui::TableViewCell {
public:
    RemoteTableViewCell()
        : ui::TableViewCell(Style::Default, kRowIdentifier)
    {
        textLabel()->hide();
        m_cover = new KDCoverImageView(contentView());
        m_name = new ui::Label(contentView());
        m_name->setTextColor(Qt::white);
        m_name->setShadowColor(Qt::black);
        m_name->setShadowOffset(QPointF(1, 1));
        m_name->setNumberOfLines(2);
        QFont font = m_name->font();
        font.setPointSizeF(18);
        m_name->setFont(font);
        setSelectedBackgroundView(filled(new QWidget, QColor(255, 255, 255, 102))); // 40 % white
    }
    void setItem(const RemoteImagePlayerItem& item)
    {
        m_name->setText(item.name);
        m_cover->setCoverArt(item.coverArt, kPictureIcon);
    }
    QString name() const { return m_name->text(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        ui::TableViewCell::resizeEvent(event);
        // At a row height of 74 the cover is 64 square and the name starts at x 79, ending 10
        // short of the right edge.
        const int side = std::max(0, height() - 10);
        m_cover->setGeometry(5, 5, side, side);
        m_name->setGeometry(side + 15, 0, std::max(0, width() - side - 25), height());
    }

private:
    KDCoverImageView* m_cover = nullptr;
    ui::Label* m_name = nullptr;
};

} // namespace

// --- Pages layout

void RemoteImagePlayerCollectionLayout::prepareLayout()
{
    m_pages.clear();
    ui::CollectionView* view = collectionView();
    if (!view)
        return;
    m_size = view->viewport()->size();
    const int count = view->numberOfSections() > 0 ? view->numberOfItemsInSection(0) : 0;
    for (int i = 0; i < count; ++i) {
        auto page = ui::CollectionViewLayoutAttributes::forCell(ui::IndexPath{0, i});
        // Each page is exactly one viewport wide: at 390 wide, item 2 starts at x 780. showPage
        // and scrollViewDidEndDecelerating rely on this spacing.
        page->frame = QRectF(i * m_size.width(), 0, m_size.width(), m_size.height());
        m_pages.append(page);
    }
}

QList<ui::LayoutAttributesPtr> RemoteImagePlayerCollectionLayout::layoutAttributesForElementsInRect(const QRectF& rect) const
{
    QList<ui::LayoutAttributesPtr> shown;
    for (const auto& page : m_pages)
        if (page->frame.intersects(rect))
            shown.append(page);
    return shown;
}

ui::LayoutAttributesPtr RemoteImagePlayerCollectionLayout::layoutAttributesForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    return indexPath.item >= 0 && indexPath.item < m_pages.size() ? m_pages.at(indexPath.item) : nullptr;
}

QSizeF RemoteImagePlayerCollectionLayout::collectionViewContentSize() const
{
    return QSizeF(m_size.width() * m_pages.size(), m_size.height());
}

// --- Screen

RemoteImagePlayer& RemoteImagePlayer::shared()
{
    if (!instance())
        instance() = new RemoteImagePlayer;
    return *instance();
}

void RemoteImagePlayer::resetShared()
{
    // The registered pointer is cleared before the dismissal, so viewDidDisappear and the
    // destructor find another value there and leave it alone.
    RemoteImagePlayer* player = instance();
    instance() = nullptr;
    if (!player)
        return;
    if (player->isBeingPresented())
        player->dismissViewController();
    delete player;
}

bool RemoteImagePlayer::exists()
{
    return instance() != nullptr;
}

RemoteImagePlayer::RemoteImagePlayer()
    : m_helper(SimpleRemoteHelper::initWithRenderer(QString(), QString(), QString()))
{
    // Owned by the screen it is presented over, which deletes it once it
    // has closed (see viewDidDisappear).
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // The end of a swipe is inferred from 200 ms without a scroll report. Reports at 0, 150 and
    // 300 ms each restart the timer, so it fires at 500. m_dragging is cleared before the page
    // settles, so the scrolling that follows does not restart it.
    m_swipeEnd.setSingleShot(true);
    m_swipeEnd.setInterval(200);
    connect(&m_swipeEnd, &QTimer::timeout, this, [this] {
        m_dragging = false;
        scrollViewDidEndDecelerating();
    });
}

RemoteImagePlayer::~RemoteImagePlayer()
{
    // A newer screen may already be registered, and its entry must stay. The helper loses its
    // delegate so that a late completion does not reach a deleted screen.
    if (instance() == this)
        instance() = nullptr;
    m_helper->setDelegate(nullptr);
}

void RemoteImagePlayer::viewDidLoad()
{
    QWidget* root = view();
    filled(root, Qt::black);
    m_topView = filled(root, 28);
    m_topViewControls = new QWidget(m_topView);
    m_backButton = new ui::Button(m_topViewControls);
    m_backButton->setTitle(foundation::localized("Back"));
    m_backButton->setTintColor(Qt::white);
    m_titleItem = new ui::Label(m_topViewControls);
    m_titleItem->setTextColor(Qt::white);
    m_titleItem->setTextAlignment(Qt::AlignCenter);
    m_bottomView = filled(root, 28);
    m_bottomViewControls = new QWidget(m_bottomView);
    m_previousButton = new ui::Button(m_bottomViewControls);
    m_previousButton->setTitle(foundation::localized("Previous"));
    m_previousButton->setTintColor(Qt::white);
    m_nextButton = new ui::Button(m_bottomViewControls);
    m_nextButton->setTitle(foundation::localized("Next"));
    m_nextButton->setTintColor(Qt::white);

    m_tableView = new ui::TableView(ui::TableViewLayout::Style::Plain, root);
    m_tableView->setRowHeight(74);
    m_tableView->setBackgroundColor(Qt::black); // rows are clear
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    m_scrollViewHolder = new QWidget(root);
    m_collectionView = new ui::CollectionView(new RemoteImagePlayerCollectionLayout, m_scrollViewHolder);
    m_collectionView->setBackgroundColor(Qt::black);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView->registerCellClass(kPageIdentifier, [] { return new RemoteImagePlayerCollectionCell; });
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    m_horizontalLine = filled(root, 90);
    m_verticalLine = filled(root, 90);

    connect(m_backButton, &QAbstractButton::clicked, this, [this] { onBack(); });
    connect(m_previousButton, &QAbstractButton::clicked, this, [this] { onPrevious(); });
    connect(m_nextButton, &QAbstractButton::clicked, this, [this] { onNext(); });
}

// The bars' backgrounds reach the screen edges while their controls stay within the insets. For
// 390 by 844 with insets of 47 above and 34 below, top is 91 and bottom 766: the list takes 251
// from y 91, the line sits at 342 and the pages get 423 from 343.
void RemoteImagePlayer::viewDidLayoutSubviews()
{
    if (!isViewLoaded())
        return;
    const QSize size = view()->size();
    const QMarginsF safe = ui::Device::safeAreaInsets();
    const int w = size.width();
    const int h = size.height();
    const int left = int(safe.left());
    const int inner = std::max(0, w - left - int(safe.right()));
    const int top = int(safe.top()) + 44;
    const int bottom = h - int(safe.bottom()) - 44;
    m_topView->setGeometry(0, 0, w, top);
    m_topViewControls->setGeometry(left, top - 44, inner, 44);
    m_backButton->setGeometry(8, 2, 80, 40);
    m_titleItem->setGeometry(96, 2, std::max(0, inner - 192), 40);
    m_bottomView->setGeometry(0, bottom, w, h - bottom);
    m_bottomViewControls->setGeometry(left, 0, inner, 44);
    m_previousButton->setGeometry(8, 2, 100, 40);
    m_nextButton->setGeometry(inner - 108, 2, 100, 40);
    const bool portrait = h >= w;
    m_horizontalLine->setVisible(portrait);
    m_verticalLine->setVisible(!portrait);
    if (portrait) {
        m_tableView->setGeometry(left, top, inner, 251);
        m_horizontalLine->setGeometry(0, top + 251, w, 1);
        m_scrollViewHolder->setGeometry(0, top + 252, w, std::max(0, bottom - top - 252));
    } else {
        m_tableView->setGeometry(left, top, 250, std::max(0, bottom - top));
        m_verticalLine->setGeometry(left + 250, top, 1, std::max(0, bottom - top));
        m_scrollViewHolder->setGeometry(left + 251, top, std::max(0, w - left - 251), std::max(0, bottom - top));
    }
    m_collectionView->setGeometry(QRect(QPoint(0, 0), m_scrollViewHolder->size()));
    // Limited to real size changes, because selectRow scrolls to the selected page and would
    // otherwise pull the pages back on each layout pass, even during a swipe.
    if (size != m_laidOutSize) {
        m_laidOutSize = size;
        m_collectionView->collectionViewLayout()->invalidateLayout();
        m_collectionView->layoutIfNeeded();
        // After a change of size the selection runs again: it only re-scrolls the pages.
        if (const auto row = selectedRow())
            selectRow(*row);
    }
}

void RemoteImagePlayer::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // The selection may have run before the view had its final size. Its row equals m_lastIndex by
    // now, so this scrolls the pages without sending the picture again.
    if (const auto row = selectedRow())
        selectRow(*row);
}

void RemoteImagePlayer::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    // Closed: the screen goes with its presenter's deletion of it, so the next
    // showing makes a new one and pictures still arriving for this showing
    // find none.
    if (!isBeingPresented() && instance() == this)
        instance() = nullptr;
}

std::optional<qsizetype> RemoteImagePlayer::selectedRow() const
{
    if (!m_tableView)
        return std::nullopt;
    const QList<ui::IndexPath> selected = m_tableView->indexPathsForSelectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first().item;
}

void RemoteImagePlayer::playOn(const QString& rendererUUID, const QList<RemoteImagePlayerItemPtr>& items,
                               qsizetype from)
{
    // Loads the view now, so that the table and pages exist for the reloads below even when
    // nothing presents the screen.
    view();
    if (!isBeingPresented())
        if (ui::ViewController* top = KNUtils::topViewController())
            top->presentViewController(this, true);
    // Forgets the row of an earlier list; otherwise a new list starting at the same row number
    // would look like a repeat and nothing would be sent.
    m_lastIndex = -1;
    m_images = items;
    if (m_images.isEmpty()) {
        dismiss();
        return;
    }
    if (from < 0 || from >= m_images.size())
        from = 0;
    m_helper->setRenderer(rendererUUID);
    m_tableView->reloadData();
    m_collectionView->reloadData();
    m_tableView->selectRowAtIndexPath(ui::IndexPath{0, int(from)}, false,
                                      ui::CollectionView::ScrollPosition::CenteredVertically);
    selectRow(from);
}

void RemoteImagePlayer::update(const QList<RemoteImagePlayerItemPtr>& items)
{
    // Appending keeps existing row numbers, so m_lastIndex stays valid and the running picture is
    // not touched. The row is selected again after the reload because srhCloseCompleted depends on
    // the table's selection.
    m_images.append(items);
    if (!isViewLoaded())
        return;
    m_tableView->reloadData();
    if (m_lastIndex != -1)
        m_tableView->selectRowAtIndexPath(ui::IndexPath{0, int(m_lastIndex)}, false,
                                          ui::CollectionView::ScrollPosition::CenteredVertically);
    m_collectionView->reloadData();
    updateButtons(m_lastIndex);
}

// The index counts from 0 and the title from 1: index 0 of 5 reads "1 / 5" with Previous off,
// index 4 reads "5 / 5" with Next off. Index -1, before any selection, reads "0 / 5".
void RemoteImagePlayer::updateButtons(qsizetype index)
{
    const qsizetype count = m_images.size();
    m_titleItem->setText(QString::asprintf("%d / %d", int(index + 1), int(count)));
    m_previousButton->setEnabled(index > 0);
    m_nextButton->setEnabled(index < count - 1);
}

void RemoteImagePlayer::showPage(qsizetype row, bool animated)
{
    // Pending layout is done first, so the offset is applied to pages of the current count and
    // width. Row 3 at 390 wide scrolls to x 1170.
    m_collectionView->layoutIfNeeded();
    m_collectionView->setContentOffset(QPointF(double(row) * m_collectionView->viewport()->width(), 0), animated);
}

// Stops the old picture when the row differs from the last one; the new one starts in
// srhCloseCompleted. The same row again refreshes the buttons and page and leaves the renderer
// alone.
void RemoteImagePlayer::selectRow(qsizetype row)
{
    updateButtons(row);
    if (row < 0 || row >= m_images.size())
        return;
    showPage(row, true);
    if (row == m_lastIndex)
        return;
    m_lastIndex = row;
    // onBack clears the delegate, so it is set anew for each change. The flag is raised before
    // deactivate() so that a completion arriving inside that call is not ignored.
    m_helper->setDelegate(this);
    m_deactivateInProgress = true;
    m_helper->deactivate();
}

void RemoteImagePlayer::srhCloseCompleted()
{
    // Several quick selections share one start. If row 2 and then row 5 are chosen during the
    // stop, the first completion reads row 5 from the table and clears the flag, and a later
    // completion returns here.
    if (!m_deactivateInProgress)
        return;
    m_deactivateInProgress = false;
    const auto row = selectedRow();
    if (!row || *row < 0 || *row >= m_images.size())
        return;
    const RemoteImagePlayerItemPtr item = m_images.at(*row);
    if (!item->url)
        return;
    // The address can arrive after the screen is deleted, so the callback holds the screen weakly,
    // while its copy of the shared pointer keeps the item alive.
    QPointer<RemoteImagePlayer> self(this);
    item->url->generateURLWithCompletion([self, item](const QUrl& address, const QString&) {
        // The bearer token is not used: the renderer fetches the address itself.
        const auto deliver = [self, item, address] {
            // Back closed the showing while the address was on its way.
            if (!self || address.isEmpty()
                || self->m_helper->delegate() != static_cast<SimpleRemoteHelperDelegate*>(self.data()))
                return;
            self->m_helper->setUrl(address.toString(QUrl::FullyEncoded));
            self->m_helper->setDidl(item->didl);
            self->m_helper->activate();
        };
        if (foundation::Dispatch::isMainThread())
            deliver();
        else
            foundation::Dispatch::mainAsync(deliver);
    });
}

// Serves Previous, Next and swipes, where the table has not moved its own selection as it does on
// a tap. The old row is deselected so that selectedRow() finds the new one alone.
void RemoteImagePlayer::chooseRow(qsizetype row)
{
    if (const auto selected = selectedRow())
        m_tableView->deselectRowAtIndexPath(ui::IndexPath{0, int(*selected)}, false);
    m_tableView->selectRowAtIndexPath(ui::IndexPath{0, int(row)}, true,
                                      ui::CollectionView::ScrollPosition::CenteredVertically);
    selectRow(row);
}

void RemoteImagePlayer::dismiss()
{
    // This screen itself, not an alert that may show above it.
    if (ui::ViewController* presenter = presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}

void RemoteImagePlayer::onBack()
{
    // The order matters: without a delegate the completion of this stop starts no further picture,
    // and an address still on its way fails the delegate test in srhCloseCompleted.
    m_helper->setDelegate(nullptr);
    m_helper->deactivate();
    dismiss();
    m_lastIndex = -1;
}

void RemoteImagePlayer::onPrevious()
{
    if (m_lastIndex <= 0)
        return;
    chooseRow(m_lastIndex - 1);
}

void RemoteImagePlayer::onNext()
{
    if (m_lastIndex >= m_images.size() - 1)
        return;
    chooseRow(m_lastIndex + 1);
}

void RemoteImagePlayer::scrollViewDidEndDecelerating()
{
    const qreal width = m_collectionView->viewport()->width();
    if (width <= 0 || m_images.isEmpty())
        return;
    // Takes the page under the middle of the viewport. At a width of 400, offset 590 gives 790 /
    // 400, page 1, and offset 620 gives 820 / 400, page 2. Clamping catches a scroll past either
    // end: offset -250 gives -1, which becomes 0.
    qsizetype page = qsizetype(std::floor((width / 2 + m_collectionView->contentOffset().x()) / width));
    page = std::clamp<qsizetype>(page, 0, m_images.size() - 1);
    if (page != m_lastIndex)
        chooseRow(page);
    else
        showPage(page, true); // back to the whole page
}

int RemoteImagePlayer::numberOfItemsInSection(ui::CollectionView*, int)
{
    return int(m_images.size());
}

ui::CollectionViewCell* RemoteImagePlayer::cellForItemAtIndexPath(ui::CollectionView* collectionView,
                                                                  const ui::IndexPath& indexPath)
{
    auto* cell = static_cast<RemoteImagePlayerCollectionCell*>(collectionView->dequeueReusableCell(kPageIdentifier, indexPath));
    cell->setCoverArt(m_images.value(indexPath.item) ? m_images.value(indexPath.item)->coverArt : nullptr);
    return cell;
}

void RemoteImagePlayer::didSelectItemAtIndexPath(ui::CollectionView* collectionView, const ui::IndexPath& indexPath)
{
    collectionView->deselectItemAtIndexPath(indexPath, false); // a tap on a page does nothing more
}

void RemoteImagePlayer::scrollViewWillBeginDragging(ui::CollectionView*)
{
    // Started here too, so that a drag without any scroll report still ends.
    m_dragging = true;
    m_swipeEnd.start();
}

void RemoteImagePlayer::scrollViewDidScroll(ui::CollectionView*)
{
    // Scrolling that showPage causes outside a drag is ignored here.
    if (m_dragging)
        m_swipeEnd.start();
}

int RemoteImagePlayer::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_images.size());
}

ui::TableViewCell* RemoteImagePlayer::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    auto* cell = static_cast<RemoteTableViewCell*>(tableView->dequeueReusableCellWithIdentifier(kRowIdentifier));
    if (!cell)
        cell = new RemoteTableViewCell;
    if (const RemoteImagePlayerItemPtr item = m_images.value(indexPath.item))
        cell->setItem(*item);
    return cell;
}

void RemoteImagePlayer::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    // The table has already moved its selection to the tapped row, so chooseRow is not needed.
    selectRow(indexPath.item);
}
