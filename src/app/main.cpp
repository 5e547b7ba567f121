#include "app/KDAppDelegate.h"
#include "app/Version.h"
#include "cast/KDChromecastManager.h"
#include "platform/cast/CastSession.h"
#include "platform/app/AlternateIcons.h"
#include "platform/app/ApplicationLifecycle.h"
#include "platform/app/InstanceChannel.h"
#include "platform/app/TerminationSignals.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "player/video/KDMoviePlayer.h"
#include "player/video/KDVLCVideoPlayer.h"
#include "sources/network/dlna/KDDLNABrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTimer>

#include <dlfcn.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

// Closes whatever plays, so its place is kept, and writes out the mirror of
// the played places, while the window and every store still exist.
void savePlaybackBeforeExit()
{
    KDVLCVideoPlayer::stop();
    KDMoviePlayer::shared().stop();
    foundation::UbiquitousStore::defaultStore().synchronize();
}

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Vantroc %s\n", VANTROC_VERSION);
            return 0;
        }
    }

    // fontconfig reads its configuration (some fifty XML files) before any
    // font can be listed. Nothing here needs it before the window is built,
    // so it is read on a worker from the start; the font list below waits
    // for it.
    std::jthread fontConfiguration([] {
        using Init = int (*)();
        if (const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit")))
            init();
    });

    // A peer that closes its socket must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The home is checked before any window system is needed, so a bad home is
    // reported the same way with or without a display.
    QString error;
    if (!foundation::AppHome::ensure(&error)) {
        std::fprintf(stderr, "Vantroc cannot start: %s\n", qPrintable(error));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantroc"));
    QApplication::setApplicationVersion(QStringLiteral(VANTROC_VERSION));

    // SIGTERM and SIGINT end the program through its event loop, the way
    // closing the window does: what plays is saved and the socket removed.
    app::TerminationSignals termination;
    QObject::connect(&termination, &app::TerminationSignals::received, &app, [] { QCoreApplication::quit(); });

    // Addresses and files named on the command line. When the program already
    // runs on this home, they go to that instance and this start ends.
    const QStringList addresses = app::InstanceChannel::addressesFromArguments(
        QApplication::arguments().mid(1), QDir::currentPath());
    const QString channelName = app::InstanceChannel::serverName(foundation::AppHome::path());
    if (app::InstanceChannel::sendToRunningInstance(channelName, addresses))
        return 0;

    // Reading the system's font list is the largest single step before the
    // window shows. It runs on a worker while the launch sequence below does
    // its work; the first text measured here waits for it where it has not
    // finished yet.
    std::thread fontDatabase([&fontConfiguration] {
        fontConfiguration.join();
        QFontDatabase::families();
    });

    // The delegate prepares the files and services before the window shows,
    // and from then on hears of every return to the foreground.
    KDAppDelegate delegate;
    app::ApplicationDelegate::setShared(&delegate);
    delegate.didFinishLaunchingWithOptions({});
    app::ApplicationLifecycle lifecycle;
    lifecycle.attach(&app);

    // The application's window with the main screen as its root controller;
    // every modal screen is presented from the top of what this root presents.
    delegate.makeMainWindow()->makeKeyAndVisible();
    fontDatabase.join();
    // The application icon the user chose in an earlier run.
    app::AlternateIcons::applyWindowIcon();

    // Later starts on this home hand their addresses to this instance; those
    // of this start are handed over once the window is up.
    app::InstanceChannel channel;
    if (!channel.listen(channelName))
        qWarning("[main] later starts cannot hand their addresses to this instance");
    QObject::connect(&channel, &app::InstanceChannel::addressesReceived, &app,
                     [&delegate](const QStringList& received) { delegate.openAddresses(received); });
    if (!addresses.isEmpty())
        QTimer::singleShot(0, &app, [&delegate, addresses] { delegate.openAddresses(addresses); });

    // Measurements of the start-up ask for the process to end at the first
    // turn of its event loop, once everything above has run. The moment is
    // printed as nanoseconds of the monotonic clock, which the measuring
    // process reads on the same clock, with the memory the process holds then.
    if (qEnvironmentVariableIntValue("VANTROC_QUIT_AT_FIRST_TURN") == 1) {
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
    // Services holding sockets and timers go while the application object
    // still exists; as function statics they would outlive it.
    KDDLNABrowser::resetShared();
    KDChromecastManager::resetShared();
    cast::SessionManager::resetShared();
    return status;
}
