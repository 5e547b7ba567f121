#include "app/KDAppDelegate.h"
#include "app/Version.h"
#include "platform/app/ApplicationLifecycle.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Vantroc %s\n", VANTROC_VERSION);
            return 0;
        }
    }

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

    // The main window and its root controller: every modal screen is presented
    // from the top of what this root presents.
    ui::Window uiWindow;
    auto* root = new ui::ViewController;
    root->setTitle(QStringLiteral("Vantroc"));
    uiWindow.setRootViewController(root);
    ui::Application::setKeyWindow(&uiWindow);

    // The delegate prepares the files and services before the window shows,
    // and from then on hears of every return to the foreground.
    KDAppDelegate delegate;
    delegate.setWindow(&uiWindow);
    app::ApplicationDelegate::setShared(&delegate);
    delegate.didFinishLaunchingWithOptions({});
    app::ApplicationLifecycle lifecycle;
    lifecycle.attach(&app);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantroc"));
    window.setCentralWidget(root->view());
    window.resize(1024, 768);
    window.show();

    // Measurements of the start-up ask for the process to end at the first
    // turn of its event loop, once everything above has run.
    if (qEnvironmentVariableIntValue("VANTROC_QUIT_AT_FIRST_TURN") == 1)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);

    const int status = app.exec();
    app::ApplicationDelegate::setShared(nullptr);
    ui::Application::setKeyWindow(nullptr);
    return status;
}
