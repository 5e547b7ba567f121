#pragma once

#include "cast/KDChromecastImagePlayerList.h"
#include "cast/KDChromecastSessionManager.h"
#include "model/KDMediaInfo.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class KDRenderer;
class KNCoverArt;

class QTimer;
namespace cast {
struct MediaInformation;
class RemoteMediaClient;
} // namespace cast
namespace ui {
class ActivityIndicator;
class Button;
class CustomViewBarButton;
class Label;
class NavigationController;
class Toolbar;
} // namespace ui

// A page of the picture player: the picture's title.
class KDChromecastImagePlayerCell : public ui::CollectionViewCell {
    Q_OBJECT
public:
    explicit KDChromecastImagePlayerCell(QWidget* parent = nullptr);
    ui::Label* nameLabel() const { return m_nameLabel; }

private:
    ui::Label* m_nameLabel;
};

// Pictures on a Cast device: the screen pages through the pictures of the
// tapped list and sends the picture of the current page to the default
// media receiver, one load per picture where the user stops. When the
// receiver shows anything else (another sender) the current picture is
// loaded again, at most once per user action and not after LOAD_FAILED.
// Nothing is sent without an address. It closes when the user stops, the
// start fails ("Initialization failed"), the device is not discovered, or
// the session ends from elsewhere.
class KDChromecastImagePlayer : public ui::ViewController,
                                public KDChromecastSessionManagerDelegate,
                                public KDChromecastImagePlayerListDelegate,
                                public ui::CollectionViewDataSource,
                                public ui::CollectionViewDelegate {
    Q_OBJECT
public:
    static KDChromecastImagePlayer* playerWithRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                                       const QList<KDMediaInfoPtr>& mediaList, qsizetype start);
    ~KDChromecastImagePlayer() override;

    // Wraps the player in a full-screen navigation controller and presents it
    // from `controller`.
    void presentInController(ui::ViewController* controller);

    bool active() const { return m_active; }
    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }
    QList<KDMediaInfoPtr> mediaList() const { return m_mediaList; }
    qsizetype currentMediaIndex() const { return m_currentMediaIndex; }
    KDMediaInfoPtr currentMediaItem() const { return m_currentMediaItem; }
    std::optional<QUrl> currentURL() const { return m_currentURL; }
    KDChromecastSessionManager* sessionManager() const { return m_sessionManager; }
    KDChromecastImagePlayerList* imagesListController() const { return m_imagesListController; }
    ui::CollectionView* collectionView() const { return m_collectionView; }
    ui::Button* rewindButton() const { return m_rewindButton; }
    ui::Button* fastForwardButton() const { return m_fastForwardButton; }
    ui::Button* listButton() const { return m_listButton; }
    // Whether the spinner stands at the right of the bar (connecting).
    bool isConnecting() const;

    void addImages(const QList<KDMediaInfoPtr>& records);
    void rewind();
    void fastForward();
    void stopPlayback();
    void loadMediaAtIndex(qsizetype index, bool animated);
    void showList();

    void sessionManagerDidStartCastSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidFailToStartSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidSuspendCastSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidResumeCastSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidEndCastSession(KDChromecastSessionManager* manager) override;
    void chromecastImagePlayerListSelectImageAtIndex(qsizetype index) override;

    int numberOfItemsInSection(ui::CollectionView*, int) override { return int(m_mediaList.size()); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* view, const ui::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView* view, const ui::IndexPath& indexPath) override;
    void scrollViewDidScroll(ui::CollectionView*) override;
    void scrollViewWillBeginDragging(ui::CollectionView*) override;

protected:
    QWidget* loadView() override;
    void viewDidAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KDChromecastImagePlayer(std::shared_ptr<KDRenderer> renderer, QList<KDMediaInfoPtr> mediaList, qsizetype start);

    void startPlayback();
    void loadCurrentItem();
    void load();
    cast::MediaInformation createMediaInfoForItem(const KDMediaInfoPtr& item, const QUrl& url) const;
    void updateTitle();
    void updateButtons();
    void scrollToCurrent(bool animated);
    void scrollingStopped();
    void mediaStatusUpdated();
    void listen(bool on);
    cast::RemoteMediaClient* mediaClient() const;
    void close();
    void buildCovers();

    bool m_active = false;
    std::shared_ptr<KDRenderer> m_renderer;
    QList<KDMediaInfoPtr> m_mediaList;
    std::optional<QList<std::shared_ptr<KNCoverArt>>> m_coversList;
    qsizetype m_currentMediaIndex = 0;
    KDMediaInfoPtr m_currentMediaItem;
    std::optional<QUrl> m_currentURL;
    QPointer<KDChromecastSessionManager> m_sessionManager;
    QPointer<KDChromecastImagePlayerList> m_imagesListController;
    bool m_reloadedSinceAction = false; // a takeover reload since the user's last change
    bool m_loadFailed = false;
    int m_loadRequest = 0; // the LOAD not answered yet
    bool m_userScrolling = false;
    bool m_closed = false;
    QTimer* m_scrollSettle = nullptr;
    QMetaObject::Connection m_statusConnection, m_failedConnection;

    ui::CollectionView* m_collectionView = nullptr;
    ui::Button* m_listButton = nullptr;
    ui::CustomViewBarButton* m_activityButton = nullptr;
    ui::Button* m_rewindButton = nullptr;
    ui::Button* m_fastForwardButton = nullptr;
    ui::Toolbar* m_toolbar = nullptr;
};
