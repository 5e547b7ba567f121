#include "app/Version.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QMainWindow>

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

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantroc"));
    window.setCentralWidget(root->view());
    window.resize(1024, 768);
    window.show();
    const int status = app.exec();
    ui::Application::setKeyWindow(nullptr);
    return status;
}
