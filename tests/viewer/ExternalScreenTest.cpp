// The external screen: with a second screen listed, the browser puts its pages
// in a full-screen window on that screen, shows its placeholder on the device
// and keeps its bars shown; closing the browser closes that window. Two
// screens need the offscreen platform's screen file, read when the
// application starts, so the test runs its own binary again with it.

#include "ViewerFixture.h"

#include "platform/ui/Screens.h"
#include "viewer/KDAirPlayView.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

TEST(ExternalScreen, PicturesGoToASecondScreenAndThePlaceholderStaysHere)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    testsupport::writeFile(config, R"({"screens": [
        {"name": "main", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "dpr": 1},
        {"name": "tv", "x": 1024, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "dpr": 1}]})");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ExternalScreenChild.DISABLED_*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

class ExternalScreenChild : public ViewerTest {};

TEST_F(ExternalScreenChild, DISABLED_TwoScreens)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* tv = QGuiApplication::screens().at(1);
    ASSERT_EQ(ui::Screens::externalScreen(), tv);

    KDImagePlayerCommand play;
    play.playMediaArray(documentsPictures(3), 1);
    ZGPhotoBrowser* b = browser();
    ASSERT_TRUE(b);
    QPointer<QWidget> external = b->externalWindow();
    ASSERT_TRUE(external);
    EXPECT_EQ(external->screen(), tv);
    EXPECT_TRUE(external->isVisible());
    EXPECT_EQ(b->pagingView()->window(), external.data());
    ZGZoomingScrollView* page = shownPage(b);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), QSize(1280, 720)) << "pages take the whole external screen";
    EXPECT_DOUBLE_EQ(page->zoomScale(), 2.4); // 400 x 300 fitted into 1280 x 720
    ASSERT_TRUE(b->airPlayView());
    EXPECT_TRUE(b->airPlayView()->isVisible());
    b->hideControls();
    EXPECT_FALSE(b->controlsHidden()) << "the bars stay while the pictures are elsewhere";
    QTest::keyClick(b->view(), Qt::Key_Right);
    EXPECT_EQ(title(b), QStringLiteral("3 of 3"));
    saveScreenshot(window.widget(), QStringLiteral("viewer-external-placeholder.png"));
    saveScreenshot(external, QStringLiteral("viewer-external-screen.png"));

    closeBrowser();
    EXPECT_FALSE(external) << "closing the browser closes the external window";
}
