#include "access/dlna/KDDLNABrowser.h"
#include "access/smb/KNSMB3Discoverer.h"
#include "app/CommandLine.h"
#include "app/ComponentReport.h"
#include "app/KDAppDelegate.h"
#include "app/KDUnsavedQuitAlert.h"
#include "cast/KDChromecastManager.h"
#include "cast/KDChromecastMusicPlayer.h"
#include "cast/KDDLNAMusicConroller.h"
#include "cast/RemoteImagePlayer.h"
#include "platform/app/AlternateIcons.h"
#include "platform/app/ApplicationLifecycle.h"
#include "platform/app/InstanceChannel.h"
#include "platform/app/TerminationSignals.h"
#include "platform/cast/CastSession.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FailedSaves.h"
#include "platform/foundation/ProgramFolder.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/foundation/Version.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/vlc/Instance.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDiTunesMusicPlayer.h"
#include "player/video/KDMoviePlayer.h"
#include "player/video/KDVLCVideoPlayer.h"
#include "sources/network/KDNWBrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <latch>
#include <thread>

#include <sys/stat.h>

namespace {

// The C library's allocator by default raises the size from which a block is
// mapped on its own each time such a block is freed (up to 32 MiB), and keeps
// up to twice that free at the top of each thread's arena. Once a cover or a
// picture of some MiB has come and gone, every block below that size comes
// from the arenas, and what the engine's many threads free there stays
// resident: some 20 MiB more while music plays. Fixed limits keep blocks of
// 512 KiB and more in mappings of their own, returned as they are freed, and
// give back free arena tops above 512 KiB. Runs first, before any thread.
void returnFreedMemory()
{
    constexpr int kOwnMappingFrom = 512 * 1024;
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
    mallopt(M_TRIM_THRESHOLD, kOwnMappingFrom);
}

// Closes whatever plays, so its place is kept, and writes out the mirror of
// the played places, while the window and every store still exist; a store
// whose save failed (a full disk since freed) is tried once more, and what
// still is not saved is logged.
void savePlaybackBeforeExit()
{
    KDVLCVideoPlayer::stop();
    KDMoviePlayer::shared().stop();
    foundation::UbiquitousStore::defaultStore().synchronize();
    foundation::FailedSaves::retryAll();
    KDUnsavedQuitAlert::logUnsavedAtQuit();
}

// The screens, players, sessions and libraries kept as function statics go
// while the application object still exists, each before what it uses:
// left to the exit handlers they would go after it, in the reverse order of
// their first use, and a controller made before the clock its timers are
// listed in would outlive that clock. Screens first, then what plays on each
// kind of target, then the sessions and browsers those command, then the
// libraries and loaders below them.
void releaseSharedObjects()
{
    RemoteImagePlayer::resetShared();
    KDDLNAMusicConroller::resetShared();
    KDChromecastMusicPlayer::resetShared();
    KDMusicPlayer::resetShared();
    KDiTunesMusicPlayer::resetShared();
    KDMusicPlayerCache::resetShared();
    KDDLNABrowser::resetShared();
    KDChromecastManager::resetShared();
    cast::SessionManager::resetShared();
    KDNWBrowser::resetShared();
    KNSMB3Discoverer::resetShared();
    photos::PhotoLibrary::resetShared();
    imageloader::ImageLoader::resetShared();
}

// Reads the system's fonts on a worker while the launch runs: fontconfig's
// configuration (some fifty XML files) from the first moment, and the font
// list once the application object exists. Reading them is the largest single
// step before the window shows.
class FontWarmUp {
public:
    FontWarmUp()
        : m_worker([this] { run(); })
    {
    }
    ~FontWarmUp() { release(false); }
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // The application object exists: the font list can be read.
    void applicationMade() { release(true); }
    // Returns once fontconfig has read its configuration, so that the first
    // text measured does not read it a second time beside the worker. The
    // font list is shared: the first text waits for it where it is not read.
    void waitForConfiguration() { m_configurationRead.wait(); }
    void join() { m_worker.join(); }

private:
    void release(bool listFonts)
    {
        if (m_released.exchange(true))
            return;
        m_listFonts = listFonts;
        m_applicationMade.count_down();
    }
    void run()
    {
        using Init = int (*)();
        if (const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit")))
            init();
        m_configurationRead.count_down();
        m_applicationMade.wait();
        if (!m_listFonts)
            return;
        QFontDatabase::families();
        // The fonts that stand in for characters the labels' font lacks are
        // found once for the whole program; measuring a letter finds those of
        // the application font, which every label uses.
        QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QLatin1Char('A'));
    }

    std::latch m_configurationRead{1};
    std::latch m_applicationMade{1};
    std::atomic<bool> m_released{false};
    bool m_listFonts = false; // written before m_applicationMade is counted down
    std::jthread m_worker;    // last: made after the rest, joined before it goes
};

// Starts the playback engine once the first screen is on show and the
// program is idle, so that the first play starts as fast as later ones: after
// the window's first exposure (its first paint is part of handling that), a
// zero-delay call queued behind whatever was queued by then starts the
// engine on the pool. A window that is never exposed starts it after a while
// all the same.
class EngineWarmUp : public QObject {
public:
    explicit EngineWarmUp(QWindow* window)
    {
        if (window && window->isExposed())
            QTimer::singleShot(0, this, [this] { start(); });
        else if (window)
            window->installEventFilter(this);
        QTimer::singleShot(kUnexposedDelayMs, this, [this] { start(); });
    }

private:
    static constexpr int kUnexposedDelayMs = 3000;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { start(); });
        }
        return false;
    }
    // The sample is 0.2 s of 16 x 16 black H.264 and silent AAC in MP4, the
    // commonest kind of video file: ffmpeg -f lavfi -i color=c=black:size=16x16:rate=25:duration=0.2
    // -f lavfi -i anullsrc=r=48000:cl=mono -t 0.2 -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 8k
    // -shortest -movflags +faststart EngineWarmUp.mp4
    void start()
    {
        if (m_started)
            return;
        m_started = true;
        vlc::Instance::warmUp(foundation::Resources::pathForResource(QStringLiteral("res/media/EngineWarmUp"),
                                                                     QStringLiteral("mp4")));
    }

    bool m_started = false;
};

// Whether the window system Qt is about to connect to is named at all. Qt
// ends the process with an abort when its platform cannot connect; without a
// display named, the start ends with a message instead. Any platform other
// than X11 and Wayland (offscreen, VNC, a framebuffer) is left to Qt.
// Where no session bus is named (DBUS_SESSION_BUS_ADDRESS) and the user has
// none at its usual place ($XDG_RUNTIME_DIR/bus), libdbus starts one for the
// first caller ("dbus-launch --autolaunch", from a child made by fork()) and
// waits for it: Qt's accessibility bridge asks from the first widget on X,
// so a helper that hangs (a fork of this many-threaded process may never get
// to start it) leaves the start without a window. Vantroc runs without a
// session bus there, as it does wherever none answers: no bus is started
// for it, and the process and what it starts see the bus turned off.
void withoutAStartedSessionBus()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && ::lstat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

bool displayNamed()
{
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        return x11 || wayland;
    for (const QString& entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0);
        if (name == QLatin1String("xcb")) {
            if (x11)
                return true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (wayland)
                return true;
        } else {
            return true;
        }
    }
    return false;
}

// Qt ends the process with an abort when its platform cannot connect to the
// display that is named (a DISPLAY whose server is gone, say). While the
// application object is made, that end is a message and status 1 instead.
QtMessageHandler g_handlerBeforeDisplay = nullptr;

void endWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        std::fputs("Vantroc needs a graphical display, and the one named does not answer\n", stderr);
        std::_Exit(1);
    }
    if (g_handlerBeforeDisplay)
        g_handlerBeforeDisplay(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// A start that cannot run says why on standard error, with or without a display.
void sayCannotStart(const QString& why)
{
    std::fprintf(stderr, "Vantroc cannot start: %s\n", qPrintable(why));
    std::fflush(stderr);
}

// And where the user sees it, once the display answered: in a small message
// window, which ends the start when it is closed. Returns the start's status.
int showCannotStart(const QString& why)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vantroc"), QStringLiteral("Vantroc cannot start: %1").arg(why),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 1;
}

// Why a later start ends when the instance holding the home never took its
// addresses: it may hang with no window left (while it ends, say), so the
// user is told which process to end, where the system tells it.
QString unansweredHolder(const app::InstanceClaim::Holder& holder)
{
    const QString home = foundation::AppHome::path();
    const QString elsewhere = QStringLiteral("Then start Vantroc again, or set VANTROC_HOME to another folder.");
    const QString pid = QString::number(holder.pid);
    // The Vantroc that took the home has ended, and a process it made holds
    // the home in its place: that process is named.
    if (holder.pid > 0 && holder.leftBehind)
        return QStringLiteral("The home %1 is held by process %2 (%3), which the Vantroc that ran there left "
                              "behind, and nothing has answered there for 30 seconds. End that process (kill %2). %4")
            .arg(home, pid, app::InstanceClaim::processName(holder.pid), elsewhere);
    if (holder.pid > 0)
        return QStringLiteral("Vantroc already runs on the home %1 (process %2) but has not answered for 30 seconds. "
                              "If its window is open, close it; if it has no window, end that process (kill %2). %3")
            .arg(home, pid, elsewhere);
    return QStringLiteral("Vantroc already runs on the home %1 but has not answered for 30 seconds. If its window is "
                          "open, close it; if it has no window, end the Vantroc process that still runs. %2")
        .arg(home, elsewhere);
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int status = app::answerCommandLine(argc, argv); status >= 0)
        return status;
    // Qt reads only its own arguments, so that no file is taken for one of its options.
    int toolkitArguments = app::sortCommandLine(argc, argv);
    QStringList named;
    for (int i = toolkitArguments; i < argc; ++i)
        named.append(QString::fromLocal8Bit(argv[i]));

    returnFreedMemory();
    // Before any other thread runs, as it changes the environment.
    withoutAStartedSessionBus();

    // The fonts are read beside everything below, until the window needs them.
    FontWarmUp fonts;

    // A peer that closes its socket must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The home is checked before any window system is needed, so a bad home is
    // reported the same way with or without a display.
    QString homeProblem;
    const bool homeReady = foundation::AppHome::ensure(&homeProblem);

    // One instance runs on a home: the first start claims it before any stored
    // state is read, and holds the claim until the process ends, after the
    // channel below has closed. Of two starts at the same moment (a
    // double-click, two files opened together) only one runs. A later start
    // only hands its addresses over, which writes nothing: a home that cannot
    // be written (a full disk) stops only a start that would run on it.
    app::InstanceClaim claim(foundation::AppHome::path(),
                             homeReady ? app::InstanceClaim::Lock::MakeMissing : app::InstanceClaim::Lock::OnlyExisting);
    const bool homeStopsTheStart = !homeReady && (claim.isHeld() || !claim.isUsable());
    if (homeStopsTheStart)
        sayCannotStart(homeProblem);

    if (!displayNamed()) {
        if (!homeStopsTheStart)
            std::fprintf(stderr,
                         "Vantroc needs a graphical display, and none is named for it (DISPLAY, WAYLAND_DISPLAY)\n");
        return 1;
    }

    // The check of an installation runs as the home's instance: a start that
    // handed over to a running one would end with status 0, having checked nothing.
    const bool reportComponents = qEnvironmentVariableIntValue("VANTROC_REPORT_COMPONENTS") == 1;
    if (reportComponents && claim.isUsable() && !claim.tryTake()) {
        std::fprintf(stderr,
                     "Vantroc cannot check its components: it already runs on the home %s. Close its window, or "
                     "set VANTROC_HOME to another folder.\n",
                     qPrintable(foundation::AppHome::path()));
        return 1;
    }

    g_handlerBeforeDisplay = qInstallMessageHandler(endWithoutDisplay);
    QApplication app(toolkitArguments, argv);
    qInstallMessageHandler(g_handlerBeforeDisplay);
    QApplication::setApplicationName(QStringLiteral("Vantroc"));
    QApplication::setApplicationVersion(QStringLiteral(VANTROC_VERSION));
    // The desktop entry the installation puts in place, for the window's icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vantroc.Vantroc"));
    if (homeStopsTheStart)
        return showCannotStart(homeProblem);

    // Addresses and files named on the command line. When another start holds
    // the home, they go to that instance once it listens and this start ends.
    const QStringList addresses = app::InstanceChannel::addressesFromArguments(
        named, QDir::currentPath());
    const QString channelName = app::InstanceChannel::serverName(foundation::AppHome::path());
    switch (app::InstanceChannel::claimOrHandOver(claim, channelName, addresses)) {
    case app::InstanceChannel::Start::Instance:
        // A home that cannot be used comes here only when its holder ended
        // while this start waited for it.
        if (!homeReady) {
            sayCannotStart(homeProblem);
            return showCannotStart(homeProblem);
        }
        break;
    case app::InstanceChannel::Start::HandedOver:
        return 0;
    case app::InstanceChannel::Start::Unanswered: {
        const QString problem = unansweredHolder(claim.holder());
        sayCannotStart(problem);
        return showCannotStart(problem);
    }
    }

    // SIGTERM and SIGINT end the program through its event loop, the way
    // closing the window does: what plays is saved and the socket removed.
    // Nobody is asked: quit() would ask each window to close, and the main
    // window asks the user first while a save fails; what is not saved is
    // logged as the program ends.
    app::TerminationSignals termination;
    QObject::connect(&termination, &app::TerminationSignals::received, &app, [] { QCoreApplication::exit(0); });

    fonts.applicationMade();

    // The delegate prepares the files and services before the window shows,
    // and from then on hears of every return to the foreground.
    KDAppDelegate delegate;
    app::ApplicationDelegate::setShared(&delegate);
    delegate.didFinishLaunchingWithOptions({});
    app::ApplicationLifecycle lifecycle;
    lifecycle.attach(&app);

    // What follows needs no fonts and runs while the worker may still read
    // them. The application icon the user chose in an earlier run:
    app::AlternateIcons::applyWindowIcon();

    // Later starts on this home hand their addresses to this instance; they
    // wait for it to listen. Those of this start are handed over once the
    // window is up.
    app::InstanceChannel channel;
    if (!channel.listen(channelName))
        qWarning("[main] later starts cannot hand their addresses to this instance and end after waiting for it");
    else
        claim.publish(channelName);
    QObject::connect(&channel, &app::InstanceChannel::addressesReceived, &app,
                     [&delegate](const QStringList& received) { delegate.openAddresses(received); });

    // The application's window with the main screen as its root controller;
    // every modal screen is presented from the top of what this root presents.
    fonts.waitForConfiguration();
    ui::Window* mainWindow = delegate.makeMainWindow();
    mainWindow->makeKeyAndVisible();
    fonts.join();
    EngineWarmUp engineWarmUp(mainWindow->widget()->windowHandle());

    if (!addresses.isEmpty())
        QTimer::singleShot(0, &app, [&delegate, addresses] { delegate.openAddresses(addresses); });

    // The check of an installation: where the program found what ships with it.
    if (reportComponents)
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(app::reportComponents(stdout)); });

    // Measurements of the start-up ask for the process to end at the first
    // turn of its event loop, once everything above has run. The moment is
    // printed as nanoseconds of the monotonic clock, which the measuring
    // process reads on the same clock, with the memory the process holds then.
    if (foundation::developmentSwitch("VANTROC_QUIT_AT_FIRST_TURN") == QLatin1String("1")) {
        QTimer::singleShot(0, &app, [] {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("first-turn-monotonic-ns %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            QFile status(QStringLiteral("/proc/self/status"));
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : status.readAll().split('\n')) {
                    if (line.startsWith("VmRSS:"))
                        std::printf("first-turn-rss-kib %lld\n", line.mid(6).trimmed().split(' ').first().toLongLong());
                }
            }
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

    const int status = app.exec();
    savePlaybackBeforeExit();
    delegate.closeMainWindow();
    app::ApplicationDelegate::setShared(nullptr);
    // The pool's work, which waits on no peer since the quit began, ends
    // before the services it uses go.
    foundation::Dispatch::pool()->waitForDone();
    releaseSharedObjects();
    return status;
}
