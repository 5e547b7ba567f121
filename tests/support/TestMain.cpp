// GoogleTest entry point shared by every test executable: a Qt application on
// the offscreen platform and a private application home for the process.
#include "platform/foundation/Quitting.h"
#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// A test that makes the application quit (aboutToQuit, or the quit begun by
// hand) leaves the next test an application that has not.
class QuitEndsWithItsTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { foundation::Quitting::resetForTesting(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Secrets go to the file store inside the test's home, never to the
    // desktop's Secret Service.
    qputenv("VANTROC_KEYCHAIN", "file");
    // Discovery never leaves the machine: searches and name queries go to
    // loopback unless a test (or a child it starts in a network namespace of
    // its own) says otherwise.
    if (!qEnvironmentVariableIsSet("VANTROC_SSDP_DESTINATION"))
        qputenv("VANTROC_SSDP_DESTINATION", "127.0.0.1:1900");
    if (!qEnvironmentVariableIsSet("VANTROC_NETBIOS_DESTINATION"))
        qputenv("VANTROC_NETBIOS_DESTINATION", "127.0.0.1");
    if (!qEnvironmentVariableIsSet("VANTROC_MDNS_DESTINATION"))
        qputenv("VANTROC_MDNS_DESTINATION", "127.0.0.1:5353");
    // Cloud services are only ever the tests' own fakes on loopback: any
    // other address is refused, and sign-in pages go to a scripted browser.
    qputenv("VANTROC_CLOUD_LOOPBACK_ONLY", "1");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuitEndsWithItsTest);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantroc"));
    ScriptedBrowser::install();
    testsupport::TestHome processHome; // every test process gets a home of its own
    return RUN_ALL_TESTS();
}
