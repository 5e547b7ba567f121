/*
 * Shows pictures as pages on this screen and sends the current one to a Cast device. The first
 * appearance starts a session; once it runs, the address of the current picture is generated, kept
 * in m_currentURL and sent as a LOAD, and later statuses from the receiver are compared with it.
 * The buttons, the list and a settled swipe change m_currentMediaIndex, clear the reload flags and
 * then load. m_currentMediaItem and m_currentURL belong together: the address stays empty until
 * the one for the new item has arrived. A user's stop, a failed start and a lost session all end
 * in stopPlayback().
 */
#include "cast/KDChromecastImagePlayer.h"

#include "cast/KDChromecastImagePlayerLayout.h"
#include "cast/KDChromecastImagePlayerList.h"
#include "cast/KDChromecastManager.h"
#include "cast/KDRenderer.h"
#include "model/KDIconsManager.h"
#include "model/KNAlertUtils.h"
#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "platform/cast/CastDevice.h"
#include "platform/cast/CastMedia.h"
#include "platform/cast/CastSession.h"
#include "platform/cast/RemoteMediaClient.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/CustomViewBarButton.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Toolbar.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Quiet time after the last scroll event before a swipe counts as finished. Scroll events restart
// it, so pages passed on the way send no load.
constexpr int kScrollSettleMs = 200;

// Compares paths after resolving dot segments and without a trailing slash: /a/../b/ equals /b. A
// receiver that spells our address a little differently does not cause a reload.
bool sameAddress(const QString& a, const QUrl& b)
{
    return QUrl(a).matches(b, QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

} // namespace

KDChromecastImagePlayerCell::KDChromecastImagePlayerCell(QWidget* parent) : ui::CollectionViewCell(parent)
{
    m_nameLabel = new ui::Label(contentView());
    m_nameLabel->setTextColor(Qt::white);
    m_nameLabel->setTextAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(contentView());
    layout->addWidget(m_nameLabel);
}

KDChromecastImagePlayer* KDChromecastImagePlayer::playerWithRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                                                     const QList<KDMediaInfoPtr>& mediaList,
                                                                     qsizetype start)
{
    return new KDChromecastImagePlayer(renderer, mediaList, start);
}

// Nothing is connected or sent yet; that waits for the first appearance. A start outside the list
// loads nothing, as loadCurrentItem() and scrollToCurrent() check the index themselves.
KDChromecastImagePlayer::KDChromecastImagePlayer(std::shared_ptr<KDRenderer> renderer, QList<KDMediaInfoPtr> mediaList,
                                                 qsizetype start)
    : m_renderer(std::move(renderer)), m_mediaList(std::move(mediaList)), m_currentMediaIndex(start)
{
    m_scrollSettle = new QTimer(this);
    m_scrollSettle->setSingleShot(true);
    m_scrollSettle->setInterval(kScrollSettleMs);
    connect(m_scrollSettle, &QTimer::timeout, this, &KDChromecastImagePlayer::scrollingStopped);
}

KDChromecastImagePlayer::~KDChromecastImagePlayer()
{
    // Still set when the player goes away without stopPlayback(). The delegate is cleared first,
    // so ending the session cannot call back into an object being destroyed.
    if (m_sessionManager) {
        m_sessionManager->setDelegate(nullptr);
        m_sessionManager->endSession();
        delete m_sessionManager;
    }
}

void KDChromecastImagePlayer::presentInController(ui::ViewController* controller)
{
    auto* navigation = new ui::NavigationController(this);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    if (controller)
        controller->presentViewController(navigation, true);
}

QWidget* KDChromecastImagePlayer::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("castPictures"));
    view->setStyleSheet(QStringLiteral(
        "QWidget#castPictures { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #333333, stop:1 #000000); }"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    m_collectionView = new ui::CollectionView(new KDChromecastImagePlayerLayout, view);
    m_collectionView->registerCellClass(QStringLiteral("Cell"), [] { return new KDChromecastImagePlayerCell; });
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    m_collectionView->installEventFilter(this);
    column->addWidget(m_collectionView, 1);

    m_toolbar = new ui::Toolbar(view);
    m_toolbar->setBarStyle(ui::Toolbar::BarStyle::BlackTranslucent);
    m_rewindButton = new ui::Button(m_toolbar);
    m_rewindButton->setImage(KDIconsManager::create(QStringLiteral("%ResourcesNamed%/VideoPlayer/Backward")));
    m_fastForwardButton = new ui::Button(m_toolbar);
    m_fastForwardButton->setImage(KDIconsManager::create(QStringLiteral("%ResourcesNamed%/VideoPlayer/Forward")));
    auto* stop = new ui::Button(m_toolbar);
    stop->setImage(KDIconsManager::create(QStringLiteral("%ResourcesNamed%/VideoPlayer/Close")));
    stop->setToolTip(tr("Stop"));
    connect(m_rewindButton, &QAbstractButton::clicked, this, &KDChromecastImagePlayer::rewind);
    connect(m_fastForwardButton, &QAbstractButton::clicked, this, &KDChromecastImagePlayer::fastForward);
    connect(stop, &QAbstractButton::clicked, this, &KDChromecastImagePlayer::stopPlayback);
    m_toolbar->setItems({m_rewindButton, stop, m_fastForwardButton});
    column->addWidget(m_toolbar);

    m_listButton = new ui::Button(view);
    m_listButton->setImage(ui::Symbols::image(QStringLiteral("list.bullet"), Qt::white));
    m_listButton->setToolTip(tr("Pictures"));
    connect(m_listButton, &QAbstractButton::clicked, this, &KDChromecastImagePlayer::showList);
    m_listButton->hide();
    auto* spinner = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Medium);
    spinner->setColor(Qt::white);
    spinner->startAnimating();
    // The spinner in the bar is itself the connecting state: isConnecting() compares the bar's
    // button with this one, and no separate flag is kept.
    m_activityButton = new ui::CustomViewBarButton(spinner, view);
    setRightBarButton(m_activityButton);
    m_rewindButton->setEnabled(false);
    m_fastForwardButton->setEnabled(false);
    return view;
}

bool KDChromecastImagePlayer::isConnecting() const
{
    return rightBarButton() == m_activityButton;
}

void KDChromecastImagePlayer::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // Guards against a second session when the view appears again while playing; such an
    // appearance only refreshes the title and the page.
    if (!m_active) {
        m_active = true;
        startPlayback();
    }
    // The start may already have ended in close(); then there is nothing left to show.
    if (m_closed)
        return;
    updateTitle();
    scrollToCurrent(false);
}

bool KDChromecastImagePlayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_collectionView && event->type() == QEvent::Resize && m_active) {
        // The filter runs before the collection view handles the resize, so the work waits for the
        // next turn, when the new width is known. Offsets are multiples of the page width, and the
        // old one would leave the view between two pages.
        QTimer::singleShot(0, this, [this] {
            scrollToCurrent(true);
            updateButtons();
            updateTitle();
        });
    }
    return ui::ViewController::eventFilter(watched, event);
}

void KDChromecastImagePlayer::startPlayback()
{
    // The device is looked up by identifier among those discovered right now. Without a renderer
    // or a match there is nothing to connect to, and the screen closes.
    const std::optional<cast::Device> device =
        m_renderer ? KDChromecastManager::shared().deviceWithUUID(m_renderer->uuid()) : std::nullopt;
    if (!device) {
        qInfo().noquote() << "[KDChromecastImagePlayer] the device is not discovered";
        // On the next turn: the screen is still being presented.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    m_sessionManager = new KDChromecastSessionManager(this);
    // Set before the start so that a callback made during it is not missed.
    m_sessionManager->setDelegate(this);
    m_sessionManager->startSessionWithDevice(*device);
}

cast::RemoteMediaClient* KDChromecastImagePlayer::mediaClient() const
{
    // Fetched anew on each call instead of being kept, since the client belongs to the current
    // session. Callers have to check for null.
    cast::Session* session = m_sessionManager ? m_sessionManager->session() : nullptr;
    return session ? session->remoteMediaClient() : nullptr;
}

void KDChromecastImagePlayer::listen(bool on)
{
    // Old connections go first even when switching on, so a resumed session neither runs the
    // handlers twice nor stays tied to an earlier client.
    disconnect(m_statusConnection);
    disconnect(m_failedConnection);
    if (!on)
        return;
    if (cast::RemoteMediaClient* client = mediaClient()) {
        m_statusConnection = connect(client, &cast::RemoteMediaClient::mediaStatusUpdated, this,
                                     &KDChromecastImagePlayer::mediaStatusUpdated);
        m_failedConnection = connect(client, &cast::RemoteMediaClient::loadFailed, this, [this](int requestId) {
            // Only a failure of the load still waiting counts, and 0 means none is. If load 7 was
            // replaced by load 8, a late failure of 7 is ignored. m_loadFailed then stops
            // mediaStatusUpdated() from reloading until the user picks a picture.
            if (requestId != 0 && requestId == m_loadRequest) {
                qInfo().noquote() << "[KDChromecastImagePlayer] the receiver could not load the picture";
                m_loadFailed = true;
                m_loadRequest = 0;
            }
        });
    }
}

void KDChromecastImagePlayer::updateButtons()
{
    if (!m_rewindButton || isConnecting())
        return;
    // With 5 pictures, index 0 turns off rewind and index 4 fast forward. An empty list turns off
    // both, as 0 < -1 is false.
    m_rewindButton->setEnabled(m_currentMediaIndex > 0);
    m_fastForwardButton->setEnabled(m_currentMediaIndex < m_mediaList.size() - 1);
}

void KDChromecastImagePlayer::updateTitle()
{
    // The index counts from 0 and the title from 1: index 2 of 10 pictures reads "3 / 10".
    setTitle(QString::asprintf("%ld / %lu", long(m_currentMediaIndex + 1), (unsigned long)m_mediaList.size()));
}

void KDChromecastImagePlayer::sessionManagerDidStartCastSession(KDChromecastSessionManager*)
{
    // The list button has to replace the spinner before updateButtons(), which does nothing while
    // connecting. Listening starts before the load so that the answer to it is heard.
    m_listButton->show();
    setRightBarButton(m_listButton);
    m_activityButton->hide();
    updateButtons();
    listen(true);
    loadCurrentItem();
}

void KDChromecastImagePlayer::loadCurrentItem()
{
    if (m_currentMediaIndex < 0 || m_currentMediaIndex >= m_mediaList.size())
        return;
    const KDMediaInfoPtr item = m_mediaList.at(m_currentMediaIndex);
    // The same picture with a known address is sent again as it is. A reload after a takeover
    // takes this path.
    if (item == m_currentMediaItem && m_currentURL) {
        load();
        return;
    }
    m_currentMediaItem = item;
    // Dropped before the new address is asked for. Until it arrives, load() and
    // mediaStatusUpdated() return early instead of pairing the new item with the old address.
    m_currentURL.reset();
    if (!item->url())
        return; // nothing is sent without an address
    QPointer<KDChromecastImagePlayer> self(this);
    // The completion touches no member itself; it only queues the work to the application's
    // thread. The QPointer is checked there, because the player may have been destroyed in the
    // meantime.
    item->url()->generateURLWithCompletion([self, item](const QUrl& url, const QString&) {
        QMetaObject::invokeMethod(
            qApp,
            [self, item, url] {
                // Drops answers that came too late or empty. If the user moves from picture A to B
                // before A's address is ready, A's answer no longer matches m_currentMediaItem and
                // only B is loaded.
                if (!self || self->m_currentMediaItem != item || url.isEmpty())
                    return;
                self->m_currentURL = url;
                self->load();
            },
            Qt::QueuedConnection);
    });
}

void KDChromecastImagePlayer::load()
{
    cast::RemoteMediaClient* client = mediaClient();
    // Ends quietly when an address arrives after the session is gone. Otherwise the request number
    // is kept, marking the LOAD as waiting until its answer or failure comes.
    if (!client || !m_currentMediaItem || !m_currentURL)
        return;
    m_loadRequest = client->loadMedia(createMediaInfoForItem(m_currentMediaItem, *m_currentURL));
}

cast::MediaInformation KDChromecastImagePlayer::createMediaInfoForItem(const KDMediaInfoPtr& item,
                                                                       const QUrl& url) const
{
    cast::MediaInformation info;
    info.metadata.metadataType = cast::MediaMetadata::Photo;
    info.metadata.setString(item->title(), cast::kMetadataKeyTitle);
    // The cast gives null for a missing thumbnail as well as for one that is not fetched over
    // HTTP; in both cases the picture is sent without an image.
    if (auto thumbnail = std::dynamic_pointer_cast<KNHTTPThumbnailURL>(item->albumArtURL()))
        info.metadata.images.append({thumbnail->url(), 0, 0});
    // The address doubles as the content identifier, which is what mediaStatusUpdated() compares
    // with the receiver's report.
    info.contentID = url.toString();
    info.contentType = item->mime();
    info.streamDuration = item->duration();
    return info;
}

// Decides whether the receiver still shows our picture. The checks drop, in turn, statuses without
// a known state, those from before our LOAD was answered, and cases where no reload is allowed;
// only then are the addresses compared.
void KDChromecastImagePlayer::mediaStatusUpdated()
{
    cast::RemoteMediaClient* client = mediaClient();
    if (!client)
        return;
    const cast::MediaStatus status = client->mediaStatus();
    if (status.playerState == cast::MediaStatus::Unknown)
        return;
    if (m_loadRequest != 0) {
        // Our LOAD is still on its way; statuses before its answer describe
        // what the receiver showed before.
        if (client->lastStatusRequestId() != m_loadRequest)
            return;
        // With LOAD 12 waiting, a status for request 11 was passed over above. The one for 12 ends
        // the wait and is itself checked below.
        m_loadRequest = 0;
    }
    // One reload per user action keeps two senders from replacing each other's picture endlessly.
    // loadMediaAtIndex() and scrollingStopped() clear both flags.
    if (!m_currentURL || m_loadFailed || m_reloadedSinceAction)
        return;
    if (sameAddress(status.mediaInformation.contentID, *m_currentURL))
        return;
    qInfo().noquote() << "[KDChromecastImagePlayer] the receiver shows something else; loading the picture again";
    m_reloadedSinceAction = true;
    loadCurrentItem();
}

void KDChromecastImagePlayer::rewind()
{
    // At index 0 this asks for -1, which loadMediaAtIndex() ignores; fastForward() relies on the
    // same check at the end.
    loadMediaAtIndex(m_currentMediaIndex - 1, true);
}

void KDChromecastImagePlayer::fastForward()
{
    loadMediaAtIndex(m_currentMediaIndex + 1, true);
}

void KDChromecastImagePlayer::loadMediaAtIndex(qsizetype index, bool animated)
{
    if (index < 0 || index >= m_mediaList.size())
        return;
    // Set first, since the calls below read it. Clearing the flags gives the user's choice a fresh
    // reload, even when the same picture is chosen again.
    m_currentMediaIndex = index;
    m_reloadedSinceAction = false;
    m_loadFailed = false;
    updateButtons();
    loadCurrentItem();
    updateTitle();
    scrollToCurrent(animated);
}

void KDChromecastImagePlayer::scrollToCurrent(bool animated)
{
    if (!m_collectionView || m_currentMediaIndex < 0 || m_currentMediaIndex >= m_mediaList.size())
        return;
    // Pending layout is finished first so that the offset is set against current pages. At a width
    // of 400, index 3 gives x = 1200.
    m_collectionView->layoutIfNeeded();
    m_collectionView->setContentOffset(QPointF(m_currentMediaIndex * m_collectionView->bounds().width(), 0), animated);
}

void KDChromecastImagePlayer::scrollViewWillBeginDragging(ui::CollectionView*)
{
    // Tells a drag from scrolling done by setContentOffset(), which must not change the picture.
    // The timer starts here too, so a drag without any movement also settles.
    m_userScrolling = true;
    m_scrollSettle->start();
}

void KDChromecastImagePlayer::scrollViewDidScroll(ui::CollectionView*)
{
    if (m_userScrolling)
        m_scrollSettle->start();
}

void KDChromecastImagePlayer::scrollingStopped()
{
    // Cleared before the snap below, whose own scroll events would otherwise restart the timer.
    m_userScrolling = false;
    const qreal width = m_collectionView->bounds().width();
    if (width <= 0 || m_mediaList.isEmpty())
        return;
    // Adding half a page picks the page under the middle of the view. At a width of 400, offset
    // 590 gives 790 / 400 = 1.975, page 1, and offset 610 gives 810 / 400 = 2.025, page 2.
    qsizetype page = qsizetype(std::floor((width / 2 + m_collectionView->contentOffset().x()) / width));
    // Pulling past either end can give -1 or the list's size; both are brought back to a real
    // page.
    page = qBound<qsizetype>(0, page, m_mediaList.size() - 1);
    // Snaps even if the page is unchanged, because the drag may have stopped between two pages. In
    // that case no load follows and the flags keep their values.
    m_collectionView->setContentOffset(QPointF(page * width, 0), true);
    if (page == m_currentMediaIndex)
        return;
    m_currentMediaIndex = page;
    m_reloadedSinceAction = false;
    m_loadFailed = false;
    loadCurrentItem();
    updateButtons();
    updateTitle();
}

ui::CollectionViewCell* KDChromecastImagePlayer::cellForItemAtIndexPath(ui::CollectionView* view,
                                                                       const ui::IndexPath& indexPath)
{
    // The cast relies on loadView() having registered this cell class under "Cell".
    auto* cell = static_cast<KDChromecastImagePlayerCell*>(view->dequeueReusableCell(QStringLiteral("Cell"), indexPath));
    cell->nameLabel()->setText(m_mediaList.at(indexPath.item)->title());
    return cell;
}

void KDChromecastImagePlayer::didSelectItemAtIndexPath(ui::CollectionView* view, const ui::IndexPath& indexPath)
{
    view->deselectItemAtIndexPath(indexPath, false);
}

void KDChromecastImagePlayer::buildCovers()
{
    // Built when the list is first opened and kept afterwards; addImages() extends it. A picture
    // without art gets a null entry, so indexes stay equal to those of m_mediaList.
    if (m_coversList)
        return;
    QList<std::shared_ptr<KNCoverArt>> covers;
    for (const KDMediaInfoPtr& media : std::as_const(m_mediaList))
        covers.append(media->albumArtURL() ? KNCoverArt::coverWithUrl(media->albumArtURL()) : nullptr);
    m_coversList = covers;
}

void KDChromecastImagePlayer::showList()
{
    // Has to come first: m_coversList is dereferenced below and is empty until built.
    buildCovers();
    auto* list = new KDChromecastImagePlayerList;
    list->setDelegate(this);
    list->setChromecastName(m_renderer ? m_renderer->name() : QString());
    list->setMediaList(m_mediaList);
    list->setCoversList(*m_coversList);
    list->setCurrentMediaIndex(m_currentMediaIndex);
    // A QPointer, so it turns null once the list is destroyed and addImages() then skips it.
    m_imagesListController = list;
    presentViewController(new ui::NavigationController(list), true);
}

void KDChromecastImagePlayer::chromecastImagePlayerListSelectImageAtIndex(qsizetype index)
{
    loadMediaAtIndex(index, false);
}

void KDChromecastImagePlayer::addImages(const QList<KDMediaInfoPtr>& records)
{
    if (records.isEmpty())
        return;
    // The old size is the first new index: 5 pictures plus 2 give the paths 5 and 6. Appending
    // leaves the current index valid, so nothing is loaded again.
    const qsizetype first = m_mediaList.size();
    // Must grow before the insertion below, as numberOfItemsInSection() answers from it.
    m_mediaList += records;
    updateButtons();
    updateTitle();
    if (m_collectionView) {
        QList<ui::IndexPath> paths;
        for (qsizetype i = first; i < m_mediaList.size(); ++i)
            paths.append(ui::IndexPath{0, int(i)});
        m_collectionView->insertItemsAtIndexPaths(paths);
    }
    // Covers not built yet are left to buildCovers(), which will then go through the longer list.
    if (m_coversList)
        for (const KDMediaInfoPtr& media : records)
            m_coversList->append(media->albumArtURL() ? KNCoverArt::coverWithUrl(media->albumArtURL()) : nullptr);
    if (m_imagesListController) {
        m_imagesListController->setMediaList(m_mediaList);
        if (m_coversList)
            m_imagesListController->setCoversList(*m_coversList);
        m_imagesListController->reload();
    }
}

void KDChromecastImagePlayer::sessionManagerDidFailToStartSession(KDChromecastSessionManager*)
{
    stopPlayback();
    KNAlertUtils::showError(tr("Initialization failed"));
}

void KDChromecastImagePlayer::sessionManagerDidSuspendCastSession(KDChromecastSessionManager*)
{
    // The session is kept, only its updates are ignored until it resumes.
    listen(false);
}

void KDChromecastImagePlayer::sessionManagerDidResumeCastSession(KDChromecastSessionManager*)
{
    // Connects to the client the session has now. No picture is sent; the next status shows
    // whether ours is still there.
    listen(true);
}

void KDChromecastImagePlayer::sessionManagerDidEndCastSession(KDChromecastSessionManager*)
{
    // Read before stopping, so that nothing of the player is needed once it has closed.
    const QString name = m_renderer ? m_renderer->name() : QString();
    stopPlayback();
    KNAlertUtils::showError(tr("The connection to \"%1\" was lost.").arg(name));
}

void KDChromecastImagePlayer::stopPlayback()
{
    // Makes a repeated stop harmless, for instance when ending the session leads back here.
    if (m_closed)
        return;
    listen(false);
    if (m_sessionManager) {
        // Without this, ending the session ourselves could be reported back as a lost connection
        // and show that error.
        m_sessionManager->setDelegate(nullptr);
        m_sessionManager->endSession();
        // Deferred because the stop may come from one of the manager's own callbacks, which still
        // has to return into it.
        m_sessionManager->deleteLater();
        m_sessionManager = nullptr;
    }
    m_active = false;
    close();
}

void KDChromecastImagePlayer::close()
{
    m_closed = true;
    // The list, if open, goes first and without animation; then the player itself is dismissed.
    if (presentedViewController())
        presentedViewController()->dismissViewControllerAnimated(false);
    dismissViewControllerAnimated(true);
}
