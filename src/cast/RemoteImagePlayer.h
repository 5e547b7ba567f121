#pragma once

#include "cast/SimpleRemoteHelper.h"
#include "model/KNURL.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QTimer>

#include <memory>

class KNCoverArt;
namespace ui {
class Button;
class Label;
}

// One picture of the remote picture player.
struct RemoteImagePlayerItem {
    QString name;
    KNURLPtr url;
    QString didl;
    QString mime;
    std::shared_ptr<KNCoverArt> coverArt;
};
using RemoteImagePlayerItemPtr = std::shared_ptr<RemoteImagePlayerItem>;

// Pages side by side, each as large as the collection view.
class RemoteImagePlayerCollectionLayout : public ui::CollectionViewLayout {
    Q_OBJECT
public:
    using ui::CollectionViewLayout::CollectionViewLayout;
    void prepareLayout() override;
    QList<ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(const QRectF& rect) const override;
    ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override;

private:
    QList<ui::LayoutAttributesPtr> m_pages;
    QSizeF m_size;
};

// The full-screen screen that shows a list of pictures on a DLNA renderer,
// one at a time, through one SimpleRemoteHelper kept for the process. The
// picture is chosen from a list of names with thumbnails, with previous and
// next, or by swiping a row of pages; every change is Stop, the wait for the
// stop, the address of the picture then selected, SetAVTransportURI with its
// DIDL-Lite, Play, so the later of two quick choices wins. "N / M" names the
// picture shown. There is no slideshow.
//
// One instance while it shows (shared(), made on first use); playOn()
// presents it over the top screen and onBack() stops the renderer and closes
// it. A screen that closed, by onBack() or otherwise, is no longer the shared
// one and is deleted by the screen it was presented over; exists() tells
// whether one is there for update(). On the phone the bars are 44
// points high around the safe area, the list a 251-point band (portrait) or
// a 250-point column (landscape). Main thread only.
class RemoteImagePlayer : public ui::ViewController,
                          public SimpleRemoteHelperDelegate,
                          public ui::CollectionViewDataSource,
                          public ui::CollectionViewDelegate,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate {
    Q_OBJECT
public:
    static RemoteImagePlayer& shared();
    static bool exists();
    // Drops the instance (dismissing it first): tests, and the end of the program.
    static void resetShared();
    ~RemoteImagePlayer() override;

    void playOn(const QString& rendererUUID, const QList<RemoteImagePlayerItemPtr>& items, qsizetype from);
    void update(const QList<RemoteImagePlayerItemPtr>& items);
    void updateButtons(qsizetype index);

    void onBack();
    void onPrevious();
    void onNext();
    // A row was chosen (the list, the buttons, a swipe, the start).
    void selectRow(qsizetype row);
    // The pages came to rest after a swipe.
    void scrollViewDidEndDecelerating();

    QList<RemoteImagePlayerItemPtr> images() const { return m_images; }
    qsizetype lastIndex() const { return m_lastIndex; }
    bool deactivateInProgress() const { return m_deactivateInProgress; }
    std::shared_ptr<SimpleRemoteHelper> helper() const { return m_helper; }

    // Outlets.
    ui::Label* titleItem() const { return m_titleItem; }
    ui::Button* previousButton() const { return m_previousButton; }
    ui::Button* nextButton() const { return m_nextButton; }
    ui::TableView* tableView() const { return m_tableView; }
    ui::CollectionView* collectionView() const { return m_collectionView; }
    QWidget* horizontalLine() const { return m_horizontalLine; }
    QWidget* verticalLine() const { return m_verticalLine; }

    int preferredStatusBarStyle() const override { return 1; }
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // SimpleRemoteHelperDelegate
    void srhOpenFailed() override {}
    void srhOpenCompleted() override {}
    void srhCloseCompleted() override;

    // Pages
    int numberOfItemsInSection(ui::CollectionView*, int section) override;
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* collectionView,
                                                   const ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView* collectionView, const ui::IndexPath& indexPath) override;
    void scrollViewDidScroll(ui::CollectionView*) override;
    void scrollViewWillBeginDragging(ui::CollectionView*) override;
    // List
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    RemoteImagePlayer();
    std::optional<qsizetype> selectedRow() const;
    void showPage(qsizetype row, bool animated);
    void chooseRow(qsizetype row); // deselect, select, run the selection
    void dismiss();

    QList<RemoteImagePlayerItemPtr> m_images;
    qsizetype m_lastIndex = -1;
    std::shared_ptr<SimpleRemoteHelper> m_helper;
    bool m_deactivateInProgress = false;
    bool m_dragging = false;
    QSize m_laidOutSize;
    QTimer m_swipeEnd;

    QWidget* m_topView = nullptr;
    QWidget* m_topViewControls = nullptr;
    ui::Label* m_titleItem = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_previousButton = nullptr;
    ui::Button* m_nextButton = nullptr;
    ui::TableView* m_tableView = nullptr;
    QWidget* m_scrollViewHolder = nullptr;
    ui::CollectionView* m_collectionView = nullptr;
    QWidget* m_horizontalLine = nullptr;
    QWidget* m_verticalLine = nullptr;
    QWidget* m_bottomView = nullptr;
    QWidget* m_bottomViewControls = nullptr;
};
