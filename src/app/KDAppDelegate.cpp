#include "app/KDAppDelegate.h"

#include "app/KDMainViewController.h"
#include "app/KDSaveFailureAlert.h"
#include "app/KDSetAsideAlert.h"
#include "app/KDUnsavedQuitAlert.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/dlna/KDDLNABrowser.h"
#include "access/smb/KNSMBCopyEngine.h"
#include "access/smb/KNSMBURLProtocol.h"
#include "cast/KDChromecastManager.h"
#include "library/KDDownloader.h"
#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "model/KNAnalytics.h"
#include "model/KNAnyURL.h"
#include "model/KNMediaFormats.h"
#include "model/KNPlayedTimeCloudSettings.h"
#include "platform/cloud/SystemBrowser.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Localization.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/imageloader/ImageLoaderProtocolProvider.h"
#include "platform/media/MediaModule.h"
#include "platform/net/URLProtocol.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screens.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayerAudioInfoExtractor.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerCustomStreamer.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "player/music/KDVLCAudioPlayer.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "settings/KDURLOpener.h"
#include "sources/local/KDBrowseDocumentsCommand.h"
#include "sources/local/KDLocalFileOperations.h"
#include "sources/network/KDNWBrowser.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
#include <QUrl>
#include <QWidget>

#include <cstring>

#include <dirent.h>

namespace {

std::function<void()>& musicStopper()
{
    static std::function<void()> stopper;
    return stopper;
}

void stopAllMusicPlayers()
{
    if (musicStopper())
        musicStopper()();
    else
        KDMusicPlayerUtils::shared().stopAllMusicPlayers();
}

// The folder through which other applications hand files over for import.
QString inboxPath()
{
    return QDir(KDUtils::documentsDirectory()).filePath(QStringLiteral("Inbox"));
}

// Whether the item at `path` (a clean absolute path) lies inside
// Documents/Inbox, with links in the folders above it resolved. The item
// itself is not resolved: a link in the Inbox is moved as the link. An Inbox
// that is itself a link leads elsewhere and holds nothing to take.
bool liesInInbox(const QString& path)
{
    const QFileInfo inboxInfo(inboxPath());
    if (inboxInfo.isSymLink() || !inboxInfo.isDir())
        return false;
    const QString inbox = inboxInfo.canonicalFilePath();
    if (inbox.isEmpty())
        return false;
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    return folder == inbox || folder.startsWith(inbox + QLatin1Char('/'));
}

// The clean local path of a file address.
QString localPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// "name.ext", then "name (1).ext", "name (2).ext", ...
QString numberedName(const QString& name, int number)
{
    if (number == 0)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString numbered = QStringLiteral(" (%1)").arg(number);
    if (dot <= 0)
        return name + numbered;
    return name.left(dot) + numbered + name.mid(dot);
}

// Moves the item at `source` into `folder` under its own name, or the first
// numbered name that is free; a file already there is never replaced. The
// name used, or a null string when the item could not be moved.
QString moveToFreeName(const QString& source, const QString& folder)
{
    const QString name = QFileInfo(source).fileName();
    const QDir dir(folder);
    for (int number = 0; number < 10000; ++number) {
        const QString candidate = numberedName(name, number);
        const QString target = dir.filePath(candidate);
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink())
            continue;
        if (QFile::rename(source, target))
            return candidate;
        // Taken meanwhile: try the next number; any other failure ends it.
        const QFileInfo after(target);
        if (!after.exists() && !after.isSymLink())
            return QString();
    }
    return QString();
}

} // namespace

KDAppDelegate::KDAppDelegate() = default;

KDAppDelegate::~KDAppDelegate()
{
    closeMainWindow();
    if (m_fileMonitor) {
        m_fileMonitor->setDelegate(nullptr);
        m_fileMonitor->stop();
    }
    if (app::ApplicationDelegate::shared() == this)
        app::ApplicationDelegate::setShared(nullptr);
}

KDAppDelegate* KDAppDelegate::shared()
{
    return dynamic_cast<KDAppDelegate*>(app::ApplicationDelegate::shared());
}

ui::Window* KDAppDelegate::makeMainWindow()
{
    if (m_window)
        return m_window;
    m_ownedWindow = std::make_unique<ui::Window>();
    QWidget* widget = m_ownedWindow->widget();
    widget->setWindowTitle(QStringLiteral("Vantroc"));
    // 1024 x 768 where the screen has room for it with its frame, else as
    // large as the area windows may take there (the screen less the
    // desktop's panels) allows; placed in the middle of that area.
    ui::Screens::placeNewWindow(widget, QSize(1024, 768));
    // The desktop's Quit key closes the window as its close button does, and
    // so ends the program the same way, wherever the keyboard is.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), widget);
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, widget, [widget] { widget->close(); });
    m_ownedWindow->setRootViewController(new KDMainViewController);
    ui::Application::setKeyWindow(m_ownedWindow.get());
    m_window = m_ownedWindow.get();
    m_setAsideAlert = std::make_unique<KDSetAsideAlert>();
    m_unsavedQuitAlert = std::make_unique<KDUnsavedQuitAlert>(widget);
    return m_window;
}

void KDAppDelegate::closeMainWindow()
{
    if (!m_ownedWindow)
        return;
    m_setAsideAlert.reset();
    m_unsavedQuitAlert.reset();
    // The windows shown over it (the alerts' own windows) live inside its
    // widget. Those nothing else owns go with it; none is taken out of it
    // first, which would leave it behind as a window of its own, shown
    // again, with its screens, after the window it belonged to is gone.
    QList<QPointer<ui::Window>> overlays;
    if (QWidget* widget = m_ownedWindow->widget()) {
        for (ui::Window* w : ui::Application::windows())
            if (w != m_ownedWindow.get() && !w->parent() && w->widget() && widget->isAncestorOf(w->widget()))
                overlays.append(w);
    }
    const bool wasMain = ui::Application::mainWindow() == m_ownedWindow.get();
    if (m_window == m_ownedWindow.get())
        m_window = nullptr;
    m_ownedWindow.reset();
    if (wasMain)
        ui::Application::setKeyWindow(nullptr);
    for (const QPointer<ui::Window>& overlay : std::as_const(overlays))
        delete overlay.data();
}

bool KDAppDelegate::platformPlayerDecodesFlac()
{
    return media::platformDecodesFlac();
}

bool KDAppDelegate::didFinishLaunchingWithOptions(const QVariantMap&)
{
    // One debug line per step, in the order the steps run.
    const auto step = [](const char* name) { qDebug("[KDAppDelegate] launch: %s", name); };

    // Which formats count as native depends on the platform player's backend.
    // Loading it (and GStreamer) is left to the first player that asks.
    step("mediaFormats");
    KNMediaFormats::setPlatformDecodesFlacResolver(&KDAppDelegate::platformPlayerDecodesFlac);

    // A save that fails from here on (a full disk) is told to the user.
    m_saveFailureAlert = std::make_unique<KDSaveFailureAlert>();

    step("clearTempDirectory");
    clearTempDirectory();
    step("updateDocumentsDirectory");
    updateDocumentsDirectory();

    step("fileMonitor");
    m_fileMonitor = KDFileMonitor::initWithURL(QUrl::fromLocalFile(KDUtils::documentsDirectory()));
    m_fileMonitor->setDelegate(this);

    // Each starts only when it was used in an earlier run.
    step("KDDLNABrowser");
    KDDLNABrowser::initShared();
    step("KDChromecastManager");
    KDChromecastManager::initShared();

    // Thumbnails and pictures at smb addresses load through the same class.
    step("KNSMBURLProtocol");
    const net::URLProtocolClassPtr smbProtocol = KNSMBURLProtocol::protocolClass();
    net::URLProtocol::registerClass(smbProtocol);
    KNSMBFileDownloader::setEngineFactory(KNSMBCopyEngine::factory());
    ImageLoaderProtocolProvider::shared().setProtocolClasses({smbProtocol});
    imageloader::ImageLoader::shared().setDiskCacheDirectory(KDUtils::cacheFile(QStringLiteral("images")));

    // Transfers that ended while the application was not running report back;
    // partial files of transfers that ended with it, and that nothing will
    // resume, go.
    step("backgroundSession");
    KDDownloader::removeLeftOverFiles();
    KDDownloader::backgroundSession();

    step("KNPlayedTimeCloudSettings");
    KNPlayedTimeCloudSettings::shared();
    step("KDMusicPlayerCache");
    KDMusicPlayerCache::shared();
    step("KNDropboxManager");
    // Sign-in redirects that reach a loopback listener come in like any
    // address handed to the application.
    cloud::SystemBrowser::setRedirectHandOver([this](const QUrl& url) { return openURL(url, QVariantMap()); });
    KNDropboxManager::shared();
    step("KDOneDriveManager");
    KDOneDriveManager::shared();
    step("KDNWBrowser");
    KDNWBrowser::shared();

    step("KNAnalytics");
    KNAnalytics::configure();
    return true;
}

void KDAppDelegate::applicationWillEnterForeground()
{
    updateDocumentsDirectory();
    KDDLNABrowser::shared().softRefresh();
}

void KDAppDelegate::handleEventsForBackgroundURLSession(const QString&, std::function<void()> completionHandler)
{
    KDDownloader::backgroundSession();
    m_backgroundURLSessionCompletionHandler = std::move(completionHandler);
}

void KDAppDelegate::backgroundURLSessionDidFinishEventsForBackgroundURLSession()
{
    if (!m_backgroundURLSessionCompletionHandler)
        return;
    std::function<void()> handler = std::move(m_backgroundURLSessionCompletionHandler);
    m_backgroundURLSessionCompletionHandler = nullptr;
    handler();
}

void KDAppDelegate::clearTempDirectory()
{
    // Entries are read and removed by their bytes, so names that are not
    // valid UTF-8 go too; a link is removed itself, never what it points to.
    const QByteArray tmp = QFile::encodeName(foundation::AppHome::tmpPath());
    DIR* dir = ::opendir(tmp.constData());
    if (!dir)
        return;
    QList<QByteArray> entries;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.append(tmp + '/' + entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray& entry : std::as_const(entries))
        KDLocalFileOperations::removeItem(entry);
    // Cover pictures read from music files are temporary files too.
    KDMusicPlayerAudioInfoExtractor::removeCoverFiles();
}

void KDAppDelegate::updateDocumentsDirectory()
{
    KDUtils::addSkipBackupAttributeToDocumentsEntries();
}

void KDAppDelegate::fileMonitorDidSeeChange(KDFileMonitor*)
{
    updateDocumentsDirectory();
}

QString KDAppDelegate::openURLOptionsSourceApplicationKey()
{
    return QStringLiteral("UIApplicationOpenURLOptionsSourceApplicationKey");
}

QString KDAppDelegate::openURLOptionsOpenInPlaceKey()
{
    return QStringLiteral("UIApplicationOpenURLOptionsOpenInPlaceKey");
}

void KDAppDelegate::setMusicStopperForTesting(std::function<void()> stopper)
{
    musicStopper() = std::move(stopper);
}

QVariantMap KDAppDelegate::optionsForAddress(const QUrl& url)
{
    QVariantMap options;
    if (url.isLocalFile() && !liesInInbox(localPath(url)))
        options.insert(openURLOptionsOpenInPlaceKey(), true);
    return options;
}

void KDAppDelegate::openAddresses(const QStringList& addresses)
{
    // Each address replaces what plays: only the music of the last one
    // starts its engine, once all are open.
    const KDVLCAudioPlayer::HeldStarts held;
    for (const QString& address : addresses) {
        const QUrl url(address);
        openURL(url, optionsForAddress(url));
    }
}

bool KDAppDelegate::openURL(const QUrl& url, const QVariantMap& options)
{
    if (KNDropboxManager::shared().processAuthorizationWithUrl(url))
        return true;
    if (KNGoogleDriveManager::shared().resumeAuthorizationFlowWithUrl(url))
        return true;
    if (KDOneDriveManager::shared().handleAuthorizationResponse(url,
                                                                options.value(openURLOptionsSourceApplicationKey()).toString()))
        return true;

    stopAllMusicPlayers();

    if (url.isLocalFile()) {
        // A file opens over an open video screen, which must not play on
        // unseen beneath it.
        KDVideoPlayerCommand::stopOpenVideo();
        const QString path = localPath(url);
        // Only what lies in the Inbox is taken into Documents; a file anywhere
        // else stays where it is and plays from there.
        if (options.value(openURLOptionsOpenInPlaceKey()).toBool() || !liesInInbox(path)) {
            KDBrowseDocumentsCommand::openWithUrl(url);
            return true;
        }
        const QString name = moveToFreeName(path, KDUtils::documentsDirectory());
        if (name.isNull()) {
            // The file stays in the Inbox; nothing else of Documents is played in its place.
            qWarning().noquote() << "[KDAppDelegate] cannot move the handed-over file into Documents:"
                                 << QFileInfo(path).fileName();
            return true;
        }
        // The Inbox goes once nothing else is left in it.
        QDir(KDUtils::documentsDirectory()).rmdir(QStringLiteral("Inbox"));
        bool native = true;
        if (KNMediaFormats::videoExtensionSupported(QFileInfo(name).suffix(), &native))
            KDVideoPlayerCommand::playVideoFromDocuments(name, native);
        else
            KNAlertUtils::showError(foundation::localized("Unsupported format"));
        return true;
    }

    const QString prefix = QStringLiteral("vantrocapp://dvblink/");
    const QString text = url.toString(QUrl::FullyEncoded);
    if (text.startsWith(prefix)) {
        const KNURLPtr stream = KNAnyURL::initWithString(QStringLiteral("http://%1").arg(text.mid(prefix.size())));
        // Back to the TV-server application that handed the stream over.
        KDVideoPlayerCommand::playRemoteVideo(stream, [] { KDURLOpener::openURL(QUrl(QStringLiteral("dvblink://restore"))); });
    }
    return true;
}
