#pragma once

#include "platform/ui/ViewController.h"
#include "viewer/ZGPhoto.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>

class KDAirPlayView;
class KDTitleView;
class QTimer;
class ZGZoomingScrollView;
namespace ui {
class Button;
class Toolbar;
}

// An action of the browser's share menu: offered when it can act on the share
// items ([the picture's image, then its extra items]), then prepared with them
// and performed. perform() reports success.
class ZGActivity {
public:
    virtual ~ZGActivity() = default;
    virtual QString activityTitle() const = 0;
    virtual bool canPerformWithActivityItems(const QVariantList& items) const = 0;
    virtual void prepareWithActivityItems(const QVariantList& items) = 0;
    virtual bool performActivity() = 0;
};
using ZGActivityPtr = std::shared_ptr<ZGActivity>;

// Makes the slideshow's options screen. The completion runs once, when that
// screen goes away: start, repeat, shuffle, delay in seconds.
class ZGSlideshowOptionsProvider {
public:
    using Completion = std::function<void(bool start, bool repeat, bool shuffle, int delay)>;
    virtual ~ZGSlideshowOptionsProvider() = default;
    virtual ui::ViewController* controllerWithCompletion(Completion completion) = 0;
};

// The full-screen picture browser: pages through its pictures horizontally,
// each on a zooming page, loads the shown picture and its two neighbours and
// frees the others, hides its bars 5 s after the last interaction. A top bar
// holds Done, the two-line title, share and (when allowed) delete; the
// toolbar previous, slideshow and next. Left/Right page like the arrows,
// Escape closes like Done, a downward drag closes too.
//
// With a second screen (the first screen other than the main window's) the
// pages move to a full-screen window there and the browser shows a
// placeholder, its bars kept shown; the window closes when the screen goes or
// the browser closes.
//
// Deleting is offered for pictures the user owns (files and Photos; the button
// is disabled on any other picture): a file is removed, a Photos picture goes to the desktop trash, each after a
// confirmation; the picture leaves the browser only once it is gone, a
// failure shows an error. Main thread only.
class ZGPhotoBrowser : public ui::ViewController {
    Q_OBJECT
public:
    static constexpr int kControlsHideDelayMs = 5000;
    static constexpr qreal kPadding = 10;

    explicit ZGPhotoBrowser(const QList<ZGPhotoPtr>& photos = {}, QObject* parent = nullptr);
    ~ZGPhotoBrowser() override;

    bool zoomPhotosToFill() const { return m_zoomPhotosToFill; }
    void setZoomPhotosToFill(bool fill) { m_zoomPhotosToFill = fill; }
    bool displayActionButton() const { return m_displayActionButton; }
    void setDisplayActionButton(bool display) { m_displayActionButton = display; }
    bool displayDeleteButton() const { return m_displayDeleteButton; }
    void setDisplayDeleteButton(bool display) { m_displayDeleteButton = display; }
    bool enableSwipeToDismiss() const { return m_enableSwipeToDismiss; }
    void setEnableSwipeToDismiss(bool enable) { m_enableSwipeToDismiss = enable; }
    std::shared_ptr<ZGSlideshowOptionsProvider> slideshowOptionsProvider() const { return m_slideshowOptionsProvider; }
    void setSlideshowOptionsProvider(std::shared_ptr<ZGSlideshowOptionsProvider> provider)
    {
        m_slideshowOptionsProvider = std::move(provider);
    }
    QList<ZGActivityPtr> applicationActivities() const { return m_applicationActivities; }
    void setApplicationActivities(const QList<ZGActivityPtr>& activities) { m_applicationActivities = activities; }
    // Whether the share menu leaves out its own "Save As…" (the desktop's
    // counterpart of saving to the photo library).
    bool excludesSaveAs() const { return m_excludesSaveAs; }
    void setExcludesSaveAs(bool exclude) { m_excludesSaveAs = exclude; }

    void addPhotos(const QList<ZGPhotoPtr>& photos);
    void reloadData();
    qsizetype numberOfPhotos();
    ZGPhotoPtr photoAtIndex(qsizetype index);
    ZGPhotoPtr currentPhoto();
    qsizetype currentIndex() const { return m_currentPageIndex; }
    // The picture's image, or a null image after starting its load.
    QImage imageForPhoto(const ZGPhotoPtr& photo);

    void setCurrentPhotoIndex(qsizetype index);
    void jumpToPageAtIndex(qsizetype index, bool animated);
    void showPreviousPhotoAnimated(bool animated);
    void showNextPhotoAnimated(bool animated);
    void gotoPreviousPage();
    void gotoNextPage();

    bool controlsHidden() const { return m_controlsHidden; }
    void setControlsHidden(bool hidden, bool animated, bool permanent);
    void hideControlsAfterDelay();
    void cancelControlHiding();
    void hideControls() { setControlsHidden(true, true, false); }
    void toggleControls();

    void actionButtonPressed();
    void deletePhoto();
    void photoSuccessfullyDeleted();
    void doneButtonPressed();

    // The slideshow.
    void showSlideshowOptions();
    void startSlideshowWithDelay(int seconds);
    void stopSlideshow();
    void onSlideshowTimer();
    bool isSlideshowRunning() const { return m_slideshowTimer != nullptr; }
    void setSlideshowRepeat(bool repeat) { m_slideshowRepeat = repeat; }
    void setSlideshowShuffle(bool shuffle) { m_slideshowShuffle = shuffle; }
    QList<ZGPhotoPtr> displayedPhotos() const { return m_fixedPhotosArray; }

    // The external screen: KDExternalScreen::screen() while the browser is active.
    void screenDidChange();
    QWidget* externalWindow() const;
    KDAirPlayView* airPlayView() const { return m_airPlayView; }

    // Paging by dragging a page (called by the pages).
    void pageDragBegan();
    void pageDragMoved(const QPointF& delta);
    void pageDragEnded(const QPointF& delta);

    // What the screen shows, for the pages and for tests.
    QList<ZGZoomingScrollView*> visiblePages() const { return m_visiblePages; }
    ZGZoomingScrollView* pageDisplayingPhoto(const ZGPhotoPtr& photo) const;
    KDTitleView* titleView() const { return m_titleView; }
    ui::Button* previousButton() const { return m_previousButton; }
    ui::Button* nextButton() const { return m_nextButton; }
    ui::Button* playButton() const { return m_playButton; }
    ui::Button* actionButton() const { return m_actionButton; }
    ui::Button* deleteButton() const { return m_deleteButton; }
    ui::Button* doneButton() const { return m_doneButton; }
    QWidget* pagingView() const { return m_pagingScrollView; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    friend class ZGPhotoBrowserView;
    void performLayout();
    void layoutBars();
    void layoutVisiblePages();
    void tilePages();
    void scrollViewDidScroll();
    void setPagingOffset(qreal x);
    void didStartViewingPageAtIndex(qsizetype index);
    void loadAdjacentPhotosIfNecessary(const ZGPhotoPtr& photo);
    void updateNavigation();
    void handlePhotoLoadingDidEnd(const ZGPhoto* photo);
    void unloadAllPhotos();
    void simpleReload(qsizetype added);
    void updateSlideshowArrayWithFirstPhoto(qsizetype unshuffledIndex);
    void reloadKeeping(const ZGPhotoPtr& photo);
    void setSlideshowControlsEnabled(bool enabled);
    void deleteFile();
    void deleteAsset();
    QRectF frameForPagingScrollView();
    QRectF frameForPageAtIndex(qsizetype index);
    QSizeF layoutBounds();
    bool isInExternalMode() const { return !m_externalWindow.isNull(); }

    QList<ZGPhotoPtr> m_fixedPhotosArray;
    QList<ZGPhotoPtr> m_photos;
    qsizetype m_photoCount = -1;
    qsizetype m_currentPageIndex = 0;
    QWidget* m_pagingScrollView = nullptr;
    qreal m_pagingOffset = 0;
    QList<ZGZoomingScrollView*> m_visiblePages;
    QList<ZGZoomingScrollView*> m_recycledPages;
    QSizeF m_previousLayoutBounds;
    QTimer* m_controlVisibilityTimer = nullptr;
    bool m_controlsHidden = false;
    QWidget* m_topBar = nullptr;
    ui::Toolbar* m_toolbar = nullptr;
    ui::Button* m_previousButton = nullptr;
    ui::Button* m_nextButton = nullptr;
    ui::Button* m_playButton = nullptr;
    ui::Button* m_deleteButton = nullptr;
    ui::Button* m_actionButton = nullptr;
    ui::Button* m_doneButton = nullptr;
    KDTitleView* m_titleView = nullptr;
    bool m_performingLayout = false;
    bool m_viewIsActive = false;
    qreal m_dragStartOffset = 0;
    bool m_dragging = false;

    bool m_zoomPhotosToFill = false;
    bool m_displayActionButton = true;
    bool m_displayDeleteButton = false;
    bool m_enableSwipeToDismiss = true;
    bool m_excludesSaveAs = false;
    std::shared_ptr<ZGSlideshowOptionsProvider> m_slideshowOptionsProvider;
    QList<ZGActivityPtr> m_applicationActivities;

    QTimer* m_slideshowTimer = nullptr;
    bool m_slideshowRepeat = false;
    bool m_slideshowShuffle = false;
    QList<ZGPhotoPtr> m_originalPhotosArray; // the unshuffled order while a shuffled one shows
    bool m_hasOriginalOrder = false;

    QPointer<QWidget> m_externalWindow;
    KDAirPlayView* m_airPlayView = nullptr;
};
