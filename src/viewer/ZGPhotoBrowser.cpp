/*
 * Shows a list of pictures as side-by-side pages, with bars, a slideshow, sharing, deletion and an
 * optional external screen. A horizontal offset decides which pages exist: moving it tiles the
 * pages, derives the current index, frees pictures more than one page away and preloads the two
 * neighbours. The end of a load comes back as a notification that updates the page and the
 * buttons. Changes to the list must reset the cached count and keep the slot list the same length.
 * While a shuffled slideshow runs, the unshuffled order is kept aside and restored when it stops.
 */
#include "viewer/ZGPhotoBrowser.h"

#include "model/KDExternalScreen.h"
#include "model/KNAlertUtils.h"
#include "platform/app/IdleTimer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/photos/Asset.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "viewer/KDAirPlayView.h"
#include "viewer/KDTitleView.h"
#include "viewer/ZGZoomingScrollView.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kBarHeight = 44;

// Falls back to the title as text when the symbol is empty or has no image, so the button never
// ends up blank for want of a symbol.
ui::Button* barButton(const QString& symbol, const QString& title, QWidget* parent)
{
    auto* button = new ui::Button(parent);
    button->setTintColor(Qt::white);
    const QImage image = symbol.isEmpty() ? QImage() : ui::Symbols::image(symbol, Qt::white, 22);
    if (!image.isNull())
        button->setImage(image);
    else
        button->setTitle(title);
    button->setToolTip(title);
    button->setAccessibleName(title);
    // At least 44 wide: a hint of 30 gives 44, a hint of 50 gives 62.
    button->setFixedSize(std::max(44, button->sizeHint().width() + 12), 44);
    return button;
}

// Saves the picture in the format its name asks for. The file chosen is
// replaced only by a complete picture: a failed write (a full disk) keeps it.
bool saveImageAs(const QImage& image, const QString& path)
{
    // The suffix picks the encoder: "Beach.PNG" gives "png". A name without a suffix is refused,
    // and so is a format Qt can't write. Encoding into memory comes first, so such failures don't
    // reach the file.
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (format.isEmpty() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format.constData()))
            return false;
    }
    return foundation::AtomicFile::write(path, bytes, "[ZGPhotoBrowser]", foundation::AtomicFile::Kind::Export);
}

} // namespace

// The browser's root view: black, clipping, reports its size changes and
// takes the browser's keys.
class ZGPhotoBrowserView : public QWidget {
public:
    explicit ZGPhotoBrowserView(ZGPhotoBrowser* browser)
        : m_browser(browser)
    {
        // Without a focus policy the view couldn't take the focus that viewDidAppear() gives it,
        // and the keys below wouldn't arrive.
        setFocusPolicy(Qt::StrongFocus);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::black);
        setPalette(pal);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Returning without calling the base class leaves the event accepted, so a handled key
        // goes no further. Other keys get Qt's default treatment, which passes them on to the
        // parent.
        switch (event->key()) {
        case Qt::Key_Left:
            m_browser->gotoPreviousPage();
            return;
        case Qt::Key_Right:
            m_browser->gotoNextPage();
            return;
        case Qt::Key_Escape:
            m_browser->doneButtonPressed();
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

private:
    QPointer<ZGPhotoBrowser> m_browser;
};

ZGPhotoBrowser::ZGPhotoBrowser(const QList<ZGPhotoPtr>& photos, QObject* parent)
    : ui::ViewController(parent)
    , m_fixedPhotosArray(photos)
{
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    m_controlVisibilityTimer = new QTimer(this);
    m_controlVisibilityTimer->setSingleShot(true);
    m_controlVisibilityTimer->setInterval(kControlsHideDelayMs);
    connect(m_controlVisibilityTimer, &QTimer::timeout, this, &ZGPhotoBrowser::hideControls);
    // Registered without a particular object, so it hears the end of loads in other browsers too;
    // handlePhotoLoadingDidEnd() picks out the pictures on its own pages.
    foundation::NotificationCenter::defaultCenter().addObserver(
        ZGPhoto::kLoadingDidEndNotification, nullptr,
        [this](const foundation::Notification& n) { handlePhotoLoadingDidEnd(static_cast<const ZGPhoto*>(n.object)); },
        this);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this] { screenDidChange(); });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
        // The screen is still listed while it is being removed.
        QTimer::singleShot(0, this, [this] { screenDidChange(); });
    });
}

ZGPhotoBrowser::~ZGPhotoBrowser()
{
    // Done first, so no load notification reaches a browser that is half destroyed.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // On an external screen the paging view is a child of this window and goes with it.
    delete m_externalWindow.data();
    // The timer is a child object and dies with the browser, but the disabled idle timer is a
    // setting outside it and has to be switched back here.
    if (m_slideshowTimer)
        app::IdleTimer::setIdleTimerDisabled(false);
    m_viewIsActive = false;
    // unloadUnderlyingImage() skips locked pictures, so they are unlocked before everything is
    // unloaded.
    for (const ZGPhotoPtr& photo : m_fixedPhotosArray)
        photo->unlock();
    unloadAllPhotos();
    imageloader::ImageLoader::shared().clearMemoryCache();
}

QWidget* ZGPhotoBrowser::loadView()
{
    return new ZGPhotoBrowserView(this);
}

void ZGPhotoBrowser::viewDidLoad()
{
    QWidget* root = view();
    m_pagingScrollView = new QWidget(root);
    m_pagingScrollView->setAutoFillBackground(true);
    QPalette pal = m_pagingScrollView->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_pagingScrollView->setPalette(pal);

    m_topBar = new QWidget(root);
    m_topBar->setAutoFillBackground(true);
    QPalette barPalette = m_topBar->palette();
    barPalette.setColor(QPalette::Window, QColor(0, 0, 0, 160));
    m_topBar->setPalette(barPalette);
    m_toolbar = new ui::Toolbar(root);
    m_toolbar->setBarStyle(ui::Toolbar::BarStyle::BlackTranslucent);

    m_doneButton = barButton(QStringLiteral("xmark.circle.fill"), foundation::localized("Done"), m_topBar);
    connect(m_doneButton, &ui::Button::clicked, this, &ZGPhotoBrowser::doneButtonPressed);
    m_actionButton = barButton(QStringLiteral("ellipsis.circle"), foundation::localized("Share"), m_topBar);
    connect(m_actionButton, &ui::Button::clicked, this, &ZGPhotoBrowser::actionButtonPressed);
    m_deleteButton = ui::Toolbar::systemButton(ui::Toolbar::SystemItem::Trash, m_topBar);
    m_deleteButton->setTintColor(Qt::white);
    m_deleteButton->setImage(ui::Toolbar::systemImage(ui::Toolbar::SystemItem::Trash, Qt::white));
    m_deleteButton->setToolTip(foundation::localized("Delete"));
    connect(m_deleteButton, &ui::Button::clicked, this, &ZGPhotoBrowser::deletePhoto);
    m_titleView = new KDTitleView(m_topBar);

    m_previousButton = barButton(QStringLiteral("chevron.left"), foundation::localized("Previous"), nullptr);
    connect(m_previousButton, &ui::Button::clicked, this, &ZGPhotoBrowser::gotoPreviousPage);
    m_nextButton = barButton(QStringLiteral("chevron.right"), foundation::localized("Next"), nullptr);
    connect(m_nextButton, &ui::Button::clicked, this, &ZGPhotoBrowser::gotoNextPage);
    m_playButton = barButton(QStringLiteral("play.fill"), foundation::localized("Slideshow"), nullptr);
    connect(m_playButton, &ui::Button::clicked, this, &ZGPhotoBrowser::showSlideshowOptions);
    m_toolbar->setItems({nullptr, m_previousButton, nullptr, m_playButton, nullptr, m_nextButton, nullptr});
    // Comes last, because it leads to performLayout(), which uses the bars, the buttons and the
    // title view made above.
    reloadData();
}

// In the main window the paging view sticks out by kPadding on both sides. For a view 800 wide and
// a padding of P it starts at -P and is 800 + 2P wide, so each page can fill the view exactly
// while neighbours stay 2P apart. The external window needs no such margin and is used whole.
QRectF ZGPhotoBrowser::frameForPagingScrollView()
{
    if (isInExternalMode())
        return QRectF(QPointF(0, 0), m_externalWindow->size());
    const QRectF bounds = view()->rect();
    return QRectF(bounds.x() - kPadding, bounds.y(), bounds.width() + 2 * kPadding, bounds.height()).toAlignedRect();
}

// Gives the page's place in the whole strip, not on screen; callers subtract the paging offset. In
// a view 800 wide with padding P, page 1 starts at 800 + 3P. Less its offset of 800 + 2P that
// leaves P, which the paging view's own start at -P turns into the view's left edge.
QRectF ZGPhotoBrowser::frameForPageAtIndex(qsizetype index)
{
    const QRectF paging = frameForPagingScrollView();
    const qreal pad = isInExternalMode() ? 0 : kPadding;
    return QRectF(paging.width() * index + pad, 0, paging.width() - 2 * pad, paging.height()).toAlignedRect();
}

QSizeF ZGPhotoBrowser::layoutBounds()
{
    return isInExternalMode() ? QSizeF(m_externalWindow->size()) : QSizeF(view()->size());
}

// Rebuilds the pages from nothing, unlike layoutVisiblePages(), which keeps them. The layout flag
// stops scrollViewDidScroll() from deriving a new index while the geometry is only partly updated.
// The offset is computed after the index is settled and before tilePages(), which reads it to
// decide which pages to make.
void ZGPhotoBrowser::performLayout()
{
    m_performingLayout = true;
    // deleteLater() waits for the event loop, so a page whose own event handler led here isn't
    // destroyed under it.
    for (ZGZoomingScrollView* page : std::as_const(m_visiblePages))
        page->deleteLater();
    for (ZGZoomingScrollView* page : std::as_const(m_recycledPages))
        page->deleteLater();
    m_visiblePages.clear();
    m_recycledPages.clear();
    m_actionButton->setVisible(m_displayActionButton);
    m_deleteButton->setVisible(m_displayDeleteButton);
    layoutBars();
    updateNavigation();
    m_pagingScrollView->setGeometry(frameForPagingScrollView().toRect());
    m_pagingOffset = frameForPagingScrollView().width() * m_currentPageIndex;
    tilePages();
    m_performingLayout = false;
}

void ZGPhotoBrowser::layoutBars()
{
    if (!m_topBar)
        return;
    const int w = view()->width();
    m_topBar->setGeometry(0, 0, w, int(kBarHeight));
    m_toolbar->setGeometry(0, view()->height() - int(kBarHeight), w, int(kBarHeight));
    m_doneButton->move(4, 0);
    // The right-hand buttons are placed from the edge inwards, and a hidden button takes no room.
    // In a bar 400 wide, a share button of 44 lands at 400 - 4 - 44 = 352.
    int right = w - 4;
    if (m_displayActionButton) {
        right -= m_actionButton->width();
        m_actionButton->move(right, 0);
    }
    if (m_displayDeleteButton) {
        right -= m_deleteButton->width();
        m_deleteButton->setGeometry(right, 0, 44, 44);
    }
    m_titleView->sizeToFit();
    // Keeps 100 free on each side for the buttons: a bar 400 wide allows a title of at most 200,
    // and one narrower than 200 leaves it no width. A title 120 wide in that bar starts at 140.
    const QSize title = m_titleView->size().boundedTo(QSize(std::max(0, w - 2 * 100), int(kBarHeight)));
    m_titleView->setGeometry((w - title.width()) / 2, (int(kBarHeight) - title.height()) / 2, title.width(),
                             title.height());
}

void ZGPhotoBrowser::viewDidLayoutSubviews()
{
    layoutVisiblePages();
}

// Refits the existing pages after a change of size or screen. The offset is measured in page
// widths, so it is recomputed from the index, which is put back at the end to make sure a resize
// doesn't turn the page.
void ZGPhotoBrowser::layoutVisiblePages()
{
    if (!m_pagingScrollView)
        return;
    m_performingLayout = true;
    const qsizetype index = m_currentPageIndex;
    m_pagingScrollView->setGeometry(frameForPagingScrollView().toRect());
    if (m_airPlayView)
        m_airPlayView->setGeometry(view()->rect());
    layoutBars();
    const QSizeF bounds = layoutBounds();
    // Zoom limits depend on the page size, so they are recomputed only when the bounds differ.
    // screenDidChange() empties the remembered bounds to force this after moving to another
    // window.
    const bool boundsChanged = bounds != m_previousLayoutBounds;
    for (ZGZoomingScrollView* page : std::as_const(m_visiblePages)) {
        const QRectF frame = frameForPageAtIndex(page->index());
        page->setGeometry(frame.translated(-frameForPagingScrollView().width() * index, 0).toRect());
        if (boundsChanged)
            page->setMaxMinZoomScalesForCurrentBounds();
    }
    m_previousLayoutBounds = bounds;
    m_pagingOffset = frameForPagingScrollView().width() * index;
    m_performingLayout = false;
    tilePages();
    didStartViewingPageAtIndex(index);
    m_currentPageIndex = index;
}

// The count is cached, and -1 means that it must be read again. Code that changes
// m_fixedPhotosArray has to reset it, or page limits and button states follow the old length.
qsizetype ZGPhotoBrowser::numberOfPhotos()
{
    if (m_photoCount < 0)
        m_photoCount = m_fixedPhotosArray.size();
    return m_photoCount;
}

// m_photos has one slot per picture, filled on first use and emptied again when the page is far
// away. An index outside the slots gives null, so callers can ask for neighbours past either end.
ZGPhotoPtr ZGPhotoBrowser::photoAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_photos.size())
        return nullptr;
    if (!m_photos[index] && index < m_fixedPhotosArray.size())
        m_photos[index] = m_fixedPhotosArray[index];
    return m_photos[index];
}

ZGPhotoPtr ZGPhotoBrowser::currentPhoto()
{
    return numberOfPhotos() > 0 ? photoAtIndex(m_currentPageIndex) : nullptr;
}

// Returns the decoded image if there is one; otherwise it starts a load and returns a null image,
// and the result arrives later by notification. Calling it again during a load does no harm, since
// the picture ignores a second start.
QImage ZGPhotoBrowser::imageForPhoto(const ZGPhotoPtr& photo)
{
    if (!photo)
        return {};
    if (photo->underlyingImage().isNull()) {
        if (isViewLoaded()) {
            const QSizeF bounds = layoutBounds();
            const qreal dpr = view()->devicePixelRatioF();
            // Has to be set before the load starts, as the loader receives the size at that
            // moment. Bounds of 800 by 600 at a pixel ratio of 2 ask for 1600 by 1200.
            if (!bounds.isEmpty())
                photo->setDisplaySize((bounds * dpr).toSize());
        }
        photo->loadUnderlyingImageAndNotify();
        return {};
    }
    return photo->underlyingImage();
}

// Matches the pages to the offset: those out of range are put aside, missing ones are made or
// reused, and all visible ones are moved. Calling it repeatedly with the same offset changes
// nothing, which is why the scrolling and layout paths can both end with it.
void ZGPhotoBrowser::tilePages()
{
    if (!m_pagingScrollView)
        return;
    const qsizetype count = numberOfPhotos();
    const qreal pagingWidth = frameForPagingScrollView().width();
    if (pagingWidth <= 0)
        return;
    const float minX = float(m_pagingOffset);
    const float maxX = float(m_pagingOffset + pagingWidth);
    // The inset of 20 keeps out a neighbour that shows no more than its margin. For a paging width
    // of 820, offset 820 gives 840 / 820 and 1619 / 820, so just page 1. Halfway, at 1230, it
    // gives 1250 / 820 and 2029 / 820, so pages 1 and 2.
    qsizetype first = qsizetype(std::floor((minX + 20) / float(pagingWidth)));
    qsizetype last = qsizetype(std::floor((maxX - 20 - 1) / float(pagingWidth)));
    first = std::clamp<qsizetype>(first, 0, std::max<qsizetype>(0, count - 1));
    last = std::clamp<qsizetype>(last, 0, std::max<qsizetype>(0, count - 1));

    for (auto it = m_visiblePages.begin(); it != m_visiblePages.end();) {
        ZGZoomingScrollView* page = *it;
        if (count == 0 || page->index() < first || page->index() > last) {
            page->prepareForReuse();
            page->hide();
            m_recycledPages.append(page);
            it = m_visiblePages.erase(it);
        } else {
            ++it;
        }
    }
    // At most two hidden pages are kept for reuse; further ones are destroyed.
    while (m_recycledPages.size() > 2)
        delete m_recycledPages.takeFirst();
    if (count == 0)
        return;
    for (qsizetype i = first; i <= last; ++i) {
        // A page that stayed visible is kept as it is, so its picture and state aren't set up
        // again.
        if (std::any_of(m_visiblePages.begin(), m_visiblePages.end(),
                        [i](const ZGZoomingScrollView* page) { return page->index() == i; }))
            continue;
        ZGZoomingScrollView* page = m_recycledPages.isEmpty() ? new ZGZoomingScrollView(this, m_pagingScrollView)
                                                              : m_recycledPages.takeLast();
        m_visiblePages.append(page);
        page->setIndex(i);
        page->setGeometry(frameForPageAtIndex(i).translated(-m_pagingOffset, 0).toRect());
        page->show();
        page->setPhoto(photoAtIndex(i));
    }
    // Pages that were already there have to follow the new offset too, not just those added above.
    for (ZGZoomingScrollView* page : std::as_const(m_visiblePages))
        page->move(frameForPageAtIndex(page->index()).translated(-m_pagingOffset, 0).topLeft().toPoint());
}

ZGZoomingScrollView* ZGPhotoBrowser::pageDisplayingPhoto(const ZGPhotoPtr& photo) const
{
    if (!photo)
        return nullptr;
    for (ZGZoomingScrollView* page : m_visiblePages)
        if (page->photo() == photo)
            return page;
    return nullptr;
}

// Tiles once more after the scroll handler, because that handler returns early while the browser
// is inactive or being laid out, and the pages must follow the offset even then.
void ZGPhotoBrowser::setPagingOffset(qreal x)
{
    m_pagingOffset = x;
    scrollViewDidScroll();
    tilePages();
}

void ZGPhotoBrowser::scrollViewDidScroll()
{
    if (!m_viewIsActive || m_performingLayout)
        return;
    tilePages();
    const qreal pagingWidth = frameForPagingScrollView().width();
    const qsizetype count = numberOfPhotos();
    // The current page is the one under the middle of the paging view. At a width of 820, an
    // offset of 1229 still counts as page 1, and 1230 makes it page 2.
    qsizetype index = qsizetype(std::floor((m_pagingOffset + pagingWidth / 2) / pagingWidth));
    index = std::clamp<qsizetype>(index, 0, std::max<qsizetype>(0, count - 1));
    // Side effects run only when the index changes, so small movements within a page don't free or
    // load pictures.
    if (index != m_currentPageIndex) {
        m_currentPageIndex = index;
        didStartViewingPageAtIndex(index);
    }
}

// Keeps memory bounded by holding on to the current picture and its direct neighbours. At index 5
// the slots 4 to 6 stay, and the others are unloaded and emptied. The emptied slots remain in the
// list, so its length still matches the count.
void ZGPhotoBrowser::didStartViewingPageAtIndex(qsizetype index)
{
    const qsizetype count = numberOfPhotos();
    if (count == 0) {
        setControlsHidden(false, true, true);
        return;
    }
    for (qsizetype i = 0; i < m_photos.size(); ++i) {
        if ((i < index - 1 || i > index + 1) && m_photos[i]) {
            m_photos[i]->unloadUnderlyingImage();
            m_photos[i] = nullptr;
        }
    }
    const ZGPhotoPtr current = photoAtIndex(index);
    // Neighbours wait until the current picture has been decoded, so they don't compete with it.
    // If it is still loading, handlePhotoLoadingDidEnd() starts them later.
    if (current && !current->underlyingImage().isNull())
        loadAdjacentPhotosIfNecessary(current);
    updateNavigation();
}

void ZGPhotoBrowser::loadAdjacentPhotosIfNecessary(const ZGPhotoPtr& photo)
{
    ZGZoomingScrollView* page = pageDisplayingPhoto(photo);
    // The picture's page may have been left while it was loading; preloading around it would fetch
    // pictures that are no longer next to the current one.
    if (!page || page->index() != m_currentPageIndex)
        return;
    const qsizetype index = page->index();
    if (index > 0) {
        const ZGPhotoPtr previous = photoAtIndex(index - 1);
        // Called for its effect of starting the load; the null image it returns isn't needed.
        if (previous && previous->underlyingImage().isNull())
            imageForPhoto(previous);
    }
    if (index < numberOfPhotos() - 1) {
        const ZGPhotoPtr next = photoAtIndex(index + 1);
        if (next && next->underlyingImage().isNull())
            imageForPhoto(next);
    }
}

// The pointer is compared with the pictures of the visible pages before it is used. A neighbour
// preloaded off screen finds no page and needs nothing here, since its page asks for the image
// when it is made.
void ZGPhotoBrowser::handlePhotoLoadingDidEnd(const ZGPhoto* photo)
{
    for (ZGZoomingScrollView* page : std::as_const(m_visiblePages)) {
        if (page->photo().get() != photo)
            continue;
        if (!photo->underlyingImage().isNull()) {
            page->displayImage();
            loadAdjacentPhotosIfNecessary(page->photo());
        } else {
            page->displayImageFailure();
        }
        // Sharing depends on the decoded image and deletion on the loaded address, so the buttons
        // have to be set again after a load.
        updateNavigation();
        return;
    }
}

void ZGPhotoBrowser::updateNavigation()
{
    if (!m_titleView)
        return;
    const qsizetype count = numberOfPhotos();
    if (count > 0) {
        const ZGPhotoPtr photo = photoAtIndex(m_currentPageIndex);
        m_titleView->label()->setText(photo ? photo->caption() : QString());
        m_titleView->detailsLabel()->setText(
            QStringLiteral("%1 %2 %3").arg(m_currentPageIndex + 1).arg(foundation::localized("of")).arg(count));
    } else {
        m_titleView->label()->clear();
        m_titleView->detailsLabel()->clear();
    }
    // The new texts change the title's size, so the bars are laid out again.
    layoutBars();
    // With 10 pictures, index 0 disables Previous and index 9 disables Next. An empty list
    // disables both, as well as the slideshow, which needs at least two.
    m_previousButton->setEnabled(m_currentPageIndex > 0);
    m_nextButton->setEnabled(m_currentPageIndex + 1 < count);
    m_playButton->setEnabled(count > 1);
    const ZGPhotoPtr photo = count > 0 ? photoAtIndex(m_currentPageIndex) : nullptr;
    m_actionButton->setEnabled(photo && !photo->underlyingImage().isNull());
    // Only what the user owns here can be deleted: a Photos picture or a file.
    m_deleteButton->setEnabled(photo && (photo->asset() || photo->loadedAddress().isLocalFile()));
}

void ZGPhotoBrowser::jumpToPageAtIndex(qsizetype index, bool animated)
{
    Q_UNUSED(animated);
    if (index >= 0 && index < numberOfPhotos() && m_pagingScrollView) {
        // Taking the padding off the page's position leaves the paging width times the index, the
        // offset at which that page is exactly in view.
        setPagingOffset(frameForPageAtIndex(index).x() - (isInExternalMode() ? 0 : kPadding));
        updateNavigation();
    }
    hideControlsAfterDelay();
}

void ZGPhotoBrowser::showPreviousPhotoAnimated(bool animated)
{
    if (m_currentPageIndex > 0)
        jumpToPageAtIndex(m_currentPageIndex - 1, animated);
}

void ZGPhotoBrowser::showNextPhotoAnimated(bool animated)
{
    if (m_currentPageIndex + 1 < numberOfPhotos())
        jumpToPageAtIndex(m_currentPageIndex + 1, animated);
}

// Stops the slideshow before moving, which can restore the unshuffled order, so "previous" means
// the neighbour in the original list. The slideshow's own timer calls jumpToPageAtIndex()
// directly, because going through here would stop it.
void ZGPhotoBrowser::gotoPreviousPage()
{
    stopSlideshow();
    showPreviousPhotoAnimated(false);
}

void ZGPhotoBrowser::gotoNextPage()
{
    stopSlideshow();
    showNextPhotoAnimated(false);
}

void ZGPhotoBrowser::setCurrentPhotoIndex(qsizetype index)
{
    const qsizetype count = numberOfPhotos();
    // An index outside the list is clamped: 12 in a list of 10 becomes 9, and an empty list gives
    // 0. Before the view is loaded only the index is stored, and the first layout turns it into an
    // offset.
    index = count == 0 ? 0 : std::clamp<qsizetype>(index, 0, count - 1);
    m_currentPageIndex = index;
    if (isViewLoaded()) {
        jumpToPageAtIndex(index, false);
        if (!m_viewIsActive)
            tilePages();
    }
}

void ZGPhotoBrowser::pageDragBegan()
{
    m_dragging = true;
    m_dragStartOffset = m_pagingOffset;
    setControlsHidden(true, true, false);
    stopSlideshow();
}

void ZGPhotoBrowser::pageDragMoved(const QPointF& delta)
{
    if (!m_dragging)
        return;
    const qreal width = frameForPagingScrollView().width();
    // The offset can't pass the first or last page. With three pages of 820 the limit is 1640; a
    // drag from 820 by -300 moves to 1120.
    const qreal maxOffset = width * std::max<qsizetype>(0, numberOfPhotos() - 1);
    setPagingOffset(std::clamp(m_dragStartOffset - delta.x(), 0.0, maxOffset));
}

void ZGPhotoBrowser::pageDragEnded(const QPointF& delta)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // A mostly downward drag closes the browser: 120 down with 40 sideways does, 120 down with 70
    // sideways doesn't, as 70 is more than half of 120.
    if (m_enableSwipeToDismiss && delta.y() > 100 && std::abs(delta.x()) < delta.y() / 2) {
        // Undoes the sideways part of the drag, so the browser closes with its page in place.
        setPagingOffset(m_dragStartOffset);
        doneButtonPressed();
        return;
    }
    const qreal width = frameForPagingScrollView().width();
    qsizetype target = qsizetype(std::lround(m_dragStartOffset / width));
    // An eighth of the width is enough to turn the page, 102.5 at a width of 820. However long the
    // drag is, it moves one page at most from where it began; a shorter one snaps back.
    if (delta.x() < -width / 8)
        target += 1;
    else if (delta.x() > width / 8)
        target -= 1;
    target = std::clamp<qsizetype>(target, 0, std::max<qsizetype>(0, numberOfPhotos() - 1));
    setPagingOffset(width * target);
    updateNavigation();
}

void ZGPhotoBrowser::setControlsHidden(bool hidden, bool animated, bool permanent)
{
    Q_UNUSED(animated);
    // The bars can't be hidden when there are no pictures, or when the pictures are on the
    // external screen and the main window has only its controls to offer.
    if (numberOfPhotos() == 0 || isInExternalMode())
        hidden = false;
    cancelControlHiding();
    m_controlsHidden = hidden;
    if (m_topBar) {
        m_topBar->setVisible(!hidden);
        m_toolbar->setVisible(!hidden);
        // Raised above the paging view, which would otherwise cover the bars, for example after it
        // has been given back to the root view.
        m_topBar->raise();
        m_toolbar->raise();
    }
    // A permanent change leaves the hide timer stopped, so the bars stay until something else
    // starts it, such as the closing of a menu or sheet.
    if (!permanent)
        hideControlsAfterDelay();
    if (m_titleView)
        layoutBars();
}

void ZGPhotoBrowser::hideControlsAfterDelay()
{
    if (m_controlsHidden)
        return;
    // Starting a running timer begins its interval again, so each use of the controls puts off
    // their hiding.
    m_controlVisibilityTimer->start();
}

void ZGPhotoBrowser::cancelControlHiding()
{
    m_controlVisibilityTimer->stop();
}

void ZGPhotoBrowser::toggleControls()
{
    // stopSlideshow() comes after the toggle and does nothing without a slideshow. When one is
    // running it shows the bars again, whatever the toggle did.
    setControlsHidden(!m_controlsHidden, true, false);
    stopSlideshow();
}

void ZGPhotoBrowser::unloadAllPhotos()
{
    for (const ZGPhotoPtr& photo : std::as_const(m_fixedPhotosArray))
        photo->unloadUnderlyingImage();
}

// Drops all decoded images and slots and rebuilds the pages. The count is renewed first, since
// both the slot list and the clamped index depend on it. Callers that want to keep the picture on
// screen go through reloadKeeping().
void ZGPhotoBrowser::reloadData()
{
    m_photoCount = -1;
    const qsizetype count = numberOfPhotos();
    unloadAllPhotos();
    m_photos = QList<ZGPhotoPtr>(count);
    m_currentPageIndex = count == 0 ? 0 : std::min(m_currentPageIndex, count - 1);
    if (isViewLoaded() && m_pagingScrollView) {
        performLayout();
        view()->update();
    }
}

// Takes in pictures appended at the end without disturbing what is shown. m_fixedPhotosArray must
// already contain them, and `added` must be their number, so that slots and count stay equal.
void ZGPhotoBrowser::simpleReload(qsizetype added)
{
    m_photoCount = -1;
    numberOfPhotos();
    for (qsizetype i = 0; i < added; ++i)
        m_photos.append(nullptr);
    if (isViewLoaded() && m_pagingScrollView) {
        tilePages();
        updateNavigation();
    }
}

void ZGPhotoBrowser::addPhotos(const QList<ZGPhotoPtr>& photos)
{
    if (photos.isEmpty())
        return;
    m_fixedPhotosArray.append(photos);
    // During a shuffled slideshow the new pictures also join the saved order; otherwise they would
    // vanish when stopSlideshow() restores it. They play at the end of the current pass.
    if (m_hasOriginalOrder)
        m_originalPhotosArray.append(photos);
    simpleReload(photos.size());
}

void ZGPhotoBrowser::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    setControlsHidden(false, false, false);
    layoutVisiblePages();
}

void ZGPhotoBrowser::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // Set before screenDidChange(), which moves the pictures to an external screen only for an
    // active browser.
    m_viewIsActive = true;
    view()->setFocus();
    screenDidChange();
}

void ZGPhotoBrowser::viewWillDisappear(bool animated)
{
    // Cleared before screenDidChange(), which then takes the pictures back from the external
    // screen.
    m_viewIsActive = false;
    setControlsHidden(false, false, true);
    screenDidChange();
    stopSlideshow();
    ui::ViewController::viewWillDisappear(animated);
}

void ZGPhotoBrowser::doneButtonPressed()
{
    dismissViewControllerAnimated(true);
}

// --- Sharing -----------------------------------------------------------

void ZGPhotoBrowser::actionButtonPressed()
{
    stopSlideshow();
    const ZGPhotoPtr photo = currentPhoto();
    if (!photo || photo->underlyingImage().isNull())
        return;
    // The image comes first and the picture's extra strings follow, for example an image, "Beach"
    // and "jpg". Activities check this shape before they are offered, and "Save As…" takes its
    // suggested name from the same positions.
    QVariantList items{photo->underlyingImage()};
    for (const QString& item : photo->additionalActivityItems())
        items.append(item);
    auto* menu = new QMenu(view());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("ZGShareMenu"));
    for (const ZGActivityPtr& activity : std::as_const(m_applicationActivities)) {
        if (!activity->canPerformWithActivityItems(items))
            continue;
        menu->addAction(activity->activityTitle(), this, [activity, items] {
            activity->prepareWithActivityItems(items);
            activity->performActivity();
        });
    }
    // The menu entries hold their own image, so they act on the picture that was shown when the
    // menu opened, even if the browser has moved on or unloaded it.
    const QImage image = photo->underlyingImage();
    menu->addAction(foundation::localized("Copy"), this, [image] { QGuiApplication::clipboard()->setImage(image); });
    if (!m_excludesSaveAs) {
        const QString name = items.value(1).toString();
        const QString extension = items.value(2).toString();
        menu->addAction(foundation::localized("Save As…"), this, [this, image, name, extension] {
            const QString path = QFileDialog::getSaveFileName(view(), foundation::localized("Save As…"),
                                                              name + QLatin1Char('.') + extension);
            if (!path.isEmpty() && !saveImageAs(image, path))
                KNAlertUtils::showError(foundation::localized("The picture could not be saved."));
        });
    }
    // Sharing and deleting are off while the menu is open. updateNavigation() works out both
    // states again when it closes, and the bars start their hide timer from there.
    m_actionButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    setControlsHidden(false, true, true);
    connect(menu, &QMenu::aboutToHide, this, [this] {
        updateNavigation();
        hideControlsAfterDelay();
    });
    menu->popup(m_actionButton->mapToGlobal(QPoint(0, m_actionButton->height())));
}

// --- Deleting -------------------------------------------------------------

void ZGPhotoBrowser::deletePhoto()
{
    stopSlideshow();
    const ZGPhotoPtr photo = currentPhoto();
    // The button's state carries the rule about which pictures may be deleted, so it is checked
    // here instead of repeating the rule.
    if (!photo || !m_deleteButton->isEnabled())
        return;
    setControlsHidden(false, true, true);
    auto* sheet = new ui::AlertController(QString(), QString(), ui::AlertController::StyleActionSheet);
    const bool asset = photo->asset() != nullptr;
    sheet->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized("Delete Photo"), ui::AlertAction::StyleDestructive,
        [this, asset, guard = QPointer<ZGPhotoBrowser>(this)] {
            if (!guard)
                return;
            if (asset)
                deleteAsset();
            else
                deleteFile();
        }));
    sheet->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleCancel,
                                                       [guard = QPointer<ZGPhotoBrowser>(this)] {
                                                           if (guard)
                                                               guard->hideControlsAfterDelay();
                                                       }));
    if (m_deleteButton && m_deleteButton->isVisible()) {
        sheet->popoverPresentationController()->setSourceView(m_deleteButton);
        sheet->popoverPresentationController()->setSourceRect(m_deleteButton->rect());
    }
    presentViewController(sheet, true);
}

void ZGPhotoBrowser::deleteAsset()
{
    const ZGPhotoPtr photo = currentPhoto();
    if (!photo || !photo->asset())
        return;
    // An asset's file goes to the system trash, whereas deleteFile() removes its file for good.
    // The list changes only after the move has succeeded.
    if (!QFile::moveToTrash(photo->asset()->filePath())) {
        qWarning().noquote() << "[ZGPhotoBrowser] cannot move a Photos picture to the trash";
        KNAlertUtils::showError(foundation::localized("The picture could not be deleted."));
        return;
    }
    photoSuccessfullyDeleted();
}

void ZGPhotoBrowser::deleteFile()
{
    const ZGPhotoPtr photo = currentPhoto();
    if (!photo || !photo->photoURL())
        return;
    QPointer<ZGPhotoBrowser> guard(this);
    std::weak_ptr<ZGPhoto> weak = photo;
    // The address is asked for again and may arrive later and on another thread. The rest
    // therefore runs on the main thread, where the guard tells whether the browser still exists.
    photo->photoURL()->generateURLWithCompletion([guard, weak](const QUrl& url, const QString&) {
        foundation::Dispatch::mainAsync([guard, weak, url] {
            if (!guard)
                return;
            const ZGPhotoPtr photo = weak.lock();
            if (url.isLocalFile() && QFile::remove(url.toLocalFile())) {
                // The list may have moved meanwhile: the deleted picture is
                // the one that leaves it.
                if (photo && guard->currentPhoto() != photo) {
                    const qsizetype at = guard->m_fixedPhotosArray.indexOf(photo);
                    if (at >= 0)
                        guard->m_currentPageIndex = at;
                }
                guard->photoSuccessfullyDeleted();
                return;
            }
            qWarning().noquote() << "[ZGPhotoBrowser] cannot delete the picture's file";
            KNAlertUtils::showError(foundation::localized("The picture could not be deleted."));
            guard->hideControlsAfterDelay();
        });
    });
}

void ZGPhotoBrowser::photoSuccessfullyDeleted()
{
    // Deleting the last remaining picture closes the browser instead of showing an empty one.
    if (numberOfPhotos() < 2) {
        doneButtonPressed();
        return;
    }
    const ZGPhotoPtr deleted = m_fixedPhotosArray.takeAt(m_currentPageIndex);
    // Removed from the saved order too, or stopping the slideshow would bring the deleted picture
    // back.
    if (m_hasOriginalOrder)
        m_originalPhotosArray.removeAll(deleted);
    m_photoCount = -1;
    // The next picture moves into the deleted one's place: from index 1 of 3 the index stays 1.
    // From index 2 of 3 it becomes 1, the new last picture. The count is reset first, so
    // numberOfPhotos() gives the shortened length.
    m_currentPageIndex = std::min(m_currentPageIndex, numberOfPhotos() - 1);
    reloadKeeping(m_fixedPhotosArray.value(m_currentPageIndex));
    hideControlsAfterDelay();
}

void ZGPhotoBrowser::reloadKeeping(const ZGPhotoPtr& photo)
{
    // reloadData() unloads every picture, and the lock spares this one, so it can be shown again
    // without another decode.
    if (photo)
        photo->lock();
    reloadData();
    if (photo)
        photo->unlock();
    if (isViewLoaded())
        jumpToPageAtIndex(m_currentPageIndex, false);
}

// --- Slideshow --------------------------------------------------------------

void ZGPhotoBrowser::setSlideshowControlsEnabled(bool enabled)
{
    if (!m_previousButton)
        return;
    m_previousButton->setEnabled(enabled);
    m_playButton->setEnabled(enabled);
    m_nextButton->setEnabled(enabled);
    if (enabled)
        updateNavigation();
}

void ZGPhotoBrowser::showSlideshowOptions()
{
    stopSlideshow();
    // A slideshow needs at least two pictures, and without a provider there is no options screen
    // to open.
    if (numberOfPhotos() < 2 || !m_slideshowOptionsProvider)
        return;
    QPointer<ZGPhotoBrowser> guard(this);
    ui::ViewController* options
        = m_slideshowOptionsProvider->controllerWithCompletion([guard](bool start, bool repeat, bool shuffle, int delay) {
              // The completion can run after the browser has gone, because the options screen also
              // answers when it is destroyed.
              if (!guard)
                  return;
              guard->hideControlsAfterDelay();
              guard->setSlideshowControlsEnabled(true);
              if (start) {
                  // Stored before the start, as startSlideshowWithDelay() reads the shuffle choice
                  // at once to decide on the order.
                  guard->m_slideshowRepeat = repeat;
                  guard->m_slideshowShuffle = shuffle;
                  guard->startSlideshowWithDelay(delay);
              }
          });
    if (!options)
        return;
    options->setModalPresentationStyle(ModalPresentationStyle::Popover);
    options->popoverPresentationController()->setSourceView(m_playButton);
    options->popoverPresentationController()->setSourceRect(m_playButton->rect());
    setControlsHidden(false, true, true);
    // Keeps the paging and slideshow buttons from being used while the options are open; the
    // completion enables them again.
    setSlideshowControlsEnabled(false);
    presentViewController(options, true);
}

void ZGPhotoBrowser::startSlideshowWithDelay(int seconds)
{
    setControlsHidden(true, true, true);
    if (m_slideshowShuffle) {
        // The picture on screen becomes the first of the shuffled order and keeps its image, so
        // the shuffle itself isn't visible. The index has to be 0 before the reload, which lays
        // the pages out from it.
        const ZGPhotoPtr current = currentPhoto();
        updateSlideshowArrayWithFirstPhoto(m_currentPageIndex);
        m_currentPageIndex = 0;
        reloadKeeping(current);
    }
    app::IdleTimer::setIdleTimerDisabled(true);
    delete m_slideshowTimer;
    m_slideshowTimer = new QTimer(this);
    // The timer counts in milliseconds, so a delay of 4 becomes 4000.
    m_slideshowTimer->setInterval(seconds * 1000);
    connect(m_slideshowTimer, &QTimer::timeout, this, &ZGPhotoBrowser::onSlideshowTimer);
    m_slideshowTimer->start();
}

// Puts the chosen picture first and draws the others at random without putting any back, so each
// appears once in a pass. The index refers to the unshuffled list: for A, B, C, D and index 2 the
// order starts with C, followed by A, B and D in random order. An index outside the list makes the
// whole order random.
void ZGPhotoBrowser::updateSlideshowArrayWithFirstPhoto(qsizetype unshuffledIndex)
{
    // The original order is saved at the first shuffle only. Later passes start from it again and
    // must not overwrite it with a shuffled list.
    if (!m_hasOriginalOrder) {
        m_originalPhotosArray = m_fixedPhotosArray;
        m_hasOriginalOrder = true;
    }
    QList<ZGPhotoPtr> remaining = m_originalPhotosArray;
    QList<ZGPhotoPtr> order;
    if (unshuffledIndex >= 0 && unshuffledIndex < remaining.size())
        order.append(remaining.takeAt(unshuffledIndex));
    while (!remaining.isEmpty())
        order.append(remaining.takeAt(qsizetype(QRandomGenerator::global()->bounded(quint32(remaining.size())))));
    m_fixedPhotosArray = order;
}

void ZGPhotoBrowser::onSlideshowTimer()
{
    const qsizetype n = numberOfPhotos();
    const qsizetype i = m_currentPageIndex;
    if (i < n - 1) {
        jumpToPageAtIndex(i + 1, true);
    } else if (!m_slideshowRepeat) {
        stopSlideshow();
    } else if (!m_slideshowShuffle) {
        jumpToPageAtIndex(0, false);
    } else {
        // A new pass never begins with the picture that ended this one.
        const qsizetype onScreen = m_originalPhotosArray.indexOf(currentPhoto());
        // Draws from all indices but the last and steps over the picture on screen. With five
        // pictures and number 2 showing, the draw is 0 to 3 and a 2 becomes 3, which is still
        // within the list.
        qsizetype r = n > 1 ? qsizetype(QRandomGenerator::global()->bounded(quint32(n - 1))) : 0;
        if (r == onScreen)
            r += 1;
        updateSlideshowArrayWithFirstPhoto(r);
        m_currentPageIndex = 0;
        reloadKeeping(m_fixedPhotosArray.value(0));
    }
}

// Does nothing without a running slideshow, so other actions can call it freely before they begin.
// Otherwise it ends the timer, restores the order, lets the device idle again and shows the bars.
void ZGPhotoBrowser::stopSlideshow()
{
    if (!m_slideshowTimer)
        return;
    m_slideshowTimer->stop();
    // onSlideshowTimer() can lead here from the timer's own signal, so the timer is destroyed
    // later rather than in the middle of that call.
    m_slideshowTimer->deleteLater();
    m_slideshowTimer = nullptr;
    if (m_hasOriginalOrder) {
        // Read before the index changes, since currentPhoto() depends on it. If D is showing at
        // shuffled index 1 and was fourth originally, the index becomes 3 and D stays on screen.
        const ZGPhotoPtr current = currentPhoto();
        const qsizetype at = m_originalPhotosArray.indexOf(current);
        m_currentPageIndex = at < 0 ? 0 : at;
        m_fixedPhotosArray = m_originalPhotosArray;
        m_originalPhotosArray.clear();
        m_hasOriginalOrder = false;
        reloadKeeping(current);
    }
    app::IdleTimer::setIdleTimerDisabled(false);
    setControlsHidden(false, true, false);
}

// --- External screen ----------------------------------------------------------

QWidget* ZGPhotoBrowser::externalWindow() const
{
    return m_externalWindow;
}

// Moves the one paging view between the main window and an external screen, whichever the present
// state calls for. It is called when screens come or go and when the browser appears or
// disappears, so it first checks whether the wanted state is already reached.
void ZGPhotoBrowser::screenDidChange()
{
    if (!isViewLoaded() || !m_pagingScrollView)
        return;
    QScreen* external = KDExternalScreen::screen();
    if (external && m_viewIsActive) {
        if (isInExternalMode())
            return;
        auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window->setObjectName(QStringLiteral("ZGExternalWindow"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, Qt::black);
        window->setPalette(pal);
        window->setAutoFillBackground(true);
        window->setScreen(external);
        window->setGeometry(external->geometry());
        m_externalWindow = window;
        m_pagingScrollView->setParent(window);
        // Changing a widget's parent hides it, so it has to be shown again, here and on the way
        // back.
        m_pagingScrollView->show();
        // Full screen there, while the main window keeps the keyboard.
        window->setWindowState(window->windowState() | Qt::WindowFullScreen);
        ui::Screens::showWithoutActivating(window);
        delete m_airPlayView;
        m_airPlayView = new KDAirPlayView(view());
        m_airPlayView->setGeometry(view()->rect());
        // Placed beneath the bars, which remain the controls for the pictures on the other screen.
        m_airPlayView->lower();
        m_airPlayView->show();
        // Empty bounds make the next layout see a change and recompute the pages' zoom limits for
        // the new screen.
        m_previousLayoutBounds = {};
        layoutVisiblePages();
        setControlsHidden(false, true, true);
    } else if (isInExternalMode()) {
        m_pagingScrollView->setParent(view());
        m_pagingScrollView->lower();
        m_pagingScrollView->show();
        // The window goes only after the paging view has left it, because destroying a widget
        // destroys its children as well.
        delete m_externalWindow.data();
        delete m_airPlayView;
        m_airPlayView = nullptr;
        m_previousLayoutBounds = {};
        layoutVisiblePages();
        hideControlsAfterDelay();
    }
}
