#include "app/Version.h"
#include "platform/foundation/AppHome.h"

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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantroc"));
    QApplication::setApplicationVersion(QStringLiteral(VANTROC_VERSION));

    QString error;
    if (!foundation::AppHome::ensure(&error)) {
        std::fprintf(stderr, "Vantroc cannot start: %s\n", qPrintable(error));
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantroc"));
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
