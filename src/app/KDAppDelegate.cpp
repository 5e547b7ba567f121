#include "app/KDAppDelegate.h"

#include "app/KDMainViewController.h"

#include "cast/KDChromecastManager.h"
#include "library/KDDownloader.h"
#include "model/KDUtils.h"
#include "model/KNAnalytics.h"
#include "model/KNMediaFormats.h"
#include "model/KNPlayedTimeCloudSettings.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/URLProtocol.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayerCache.h"
#include "sources/cloud/dropbox/KNDropboxManager.h"
#include "sources/cloud/onedrive/KDOneDriveManager.h"
#include "sources/network/KDNWBrowser.h"
#include "sources/network/dlna/KDDLNABrowser.h"
#include "sources/network/smb/KNSMBURLProtocol.h"
#include "viewer/ImageLoaderProtocolProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaFormat>
#include <QUrl>
#include <QWidget>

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
    m_ownedWindow->widget()->setWindowTitle(QStringLiteral("Vantroc"));
    m_ownedWindow->widget()->resize(1024, 768);
    m_ownedWindow->setRootViewController(new KDMainViewController);
    ui::Application::setKeyWindow(m_ownedWindow.get());
    m_window = m_ownedWindow.get();
    return m_window;
}

void KDAppDelegate::closeMainWindow()
{
    if (!m_ownedWindow)
        return;
    if (ui::Application::mainWindow() == m_ownedWindow.get())
        ui::Application::setKeyWindow(nullptr);
    if (m_window == m_ownedWindow.get())
        m_window = nullptr;
    m_ownedWindow.reset();
}

bool KDAppDelegate::platformPlayerDecodesFlac()
{
    return QMediaFormat(QMediaFormat::FLAC).isSupported(QMediaFormat::Decode);
}

bool KDAppDelegate::didFinishLaunchingWithOptions(const QVariantMap&)
{
    // One debug line per step, in the order the steps run.
    const auto step = [](const char* name) { qDebug("[KDAppDelegate] launch: %s", name); };

    // Which formats count as native depends on the platform player's backend.
    step("mediaFormats");
    KNMediaFormats::setPlatformDecodesFlac(platformPlayerDecodesFlac());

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
    ImageLoaderProtocolProvider::shared().setProtocolClasses({smbProtocol});

    // Transfers that ended while the application was not running report back.
    step("backgroundSession");
    KDDownloader::backgroundSession();

    step("KNPlayedTimeCloudSettings");
    KNPlayedTimeCloudSettings::shared();
    step("KDMusicPlayerCache");
    KDMusicPlayerCache::shared();
    step("KNDropboxManager");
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
    const QString tmp = foundation::AppHome::tmpPath();
    const QDir dir(tmp);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A link is removed itself, never what it points to.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void KDAppDelegate::updateDocumentsDirectory()
{
    const QDir dir(KDUtils::documentsDirectory());
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        KDUtils::addSkipBackupAttributeToItemAtPath(dir.filePath(name));
}

void KDAppDelegate::fileMonitorDidSeeChange(KDFileMonitor*)
{
    updateDocumentsDirectory();
}
