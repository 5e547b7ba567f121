// GoogleTest entry point shared by every test executable: a Qt application on
// the offscreen platform and a private application home for the process.
#include "support/TestHome.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Secrets go to the file store inside the test's home, never to the
    // desktop's Secret Service.
    qputenv("VANTROC_KEYCHAIN", "file");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantroc"));
    testsupport::TestHome processHome; // every test process gets a home of its own
    return RUN_ALL_TESTS();
}
