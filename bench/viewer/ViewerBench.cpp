// Stepping through 200 JPEGs of 4000 x 3000 in the picture browser (1024 x 768
// window, offscreen), beside a bare QImageReader decoding the same file at the
// same size in the same run: the first picture's paint, each step (a Right key
// until the new picture is shown and painted), and the resident memory along
// the way. Goal: each step at most 1.3 times the bare decode, memory flat.
//
// Bare decodes and steps alternate, one of each per picture, so that a change
// of the machine's load reaches both alike. Each pair starts with nothing
// loading: the browser's read-ahead of the next picture has ended, and that
// picture is then dropped again (with the loader's memory copy), so the step
// waits for the whole read of its picture as the bare decode does, as when
// stepping faster than pictures are read.
// Run by hand: build/bench/bench_viewer

#include "access/local/KDLocalURL.h"
#include "model/KDMediaInfo.h"
#include "model/KNUtils.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/TestHome.h"
#include "viewer/KDImagePlayerCommand.h"
#include "viewer/ZGPhotoBrowser.h"
#include "viewer/ZGZoomingScrollView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kPictures = 200;
constexpr int kDistinct = 10;
const QSize kScreen(1024, 768);

qint64 rssMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// The pictures: kDistinct made by ffmpeg, the rest hard links to them.
QStringList makePictures(const QString& folder)
{
    QDir().mkpath(folder);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=4000x3000:rate=1"),
                  QStringLiteral("-frames:v"), QString::number(kDistinct), QStringLiteral("-q:v"), QStringLiteral("3"),
                  folder + QStringLiteral("/src%02d.jpg")});
    ffmpeg.waitForFinished(600000);
    QStringList names;
    for (int i = 0; i < kPictures; ++i) {
        const QString name = QStringLiteral("pic%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        QFile::link(QStringLiteral("src%1.jpg").arg(i % kDistinct + 1, 2, 10, QLatin1Char('0')), folder + '/' + name);
        names << name;
    }
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::TestHome home;
    const QStringList names = makePictures(home.documents());

    // The bare decode: one file at the size the browser shows it; ms.
    QList<double> bare;
    auto bareDecode = [&](const QString& name) {
        QElapsedTimer t;
        t.start();
        QImageReader reader(QDir(home.documents()).filePath(name));
        reader.setAutoTransform(true);
        reader.setScaledSize(reader.size().scaled(kScreen, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        bare << t.nsecsElapsed() / 1e6;
        if (image.isNull())
            std::fprintf(stderr, "cannot decode %s\n", qPrintable(name));
    };

    ui::Window window;
    ui::Application::setKeyWindow(&window);
    window.setRootViewController(new ui::ViewController);
    window.widget()->resize(kScreen);
    window.makeKeyAndVisible();
    QList<KDMediaInfoPtr> records;
    for (const QString& name : names) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeImage);
        media->setLocation(KDMediaLocationDocuments);
        media->setTitle(name);
        media->setUrl(KDLocalURL::initWithFilePath(name));
        records << media;
    }
    const qint64 rssBefore = rssMB();
    // Waits on the event loop itself (no polling interval) until the
    // current page shows its picture.
    auto shown = [](ZGPhotoBrowser* b) {
        auto ready = [b] {
            for (ZGZoomingScrollView* page : b->visiblePages())
                if (page->index() == b->currentIndex() && page->zoomScale() > 0)
                    return true;
            return false;
        };
        QElapsedTimer deadline;
        deadline.start();
        while (!ready()) {
            if (deadline.elapsed() > 30000)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    };
    QElapsedTimer first;
    first.start();
    KDImagePlayerCommand command;
    command.playMediaArray(records, 0);
    auto* browser = qobject_cast<ZGPhotoBrowser*>(KNUtils::topViewController());
    if (!browser || !shown(browser))
        return 1;
    window.widget()->grab();
    const double firstPaint = first.nsecsElapsed() / 1e6;

    // Until nothing of the browser's loads: the read-ahead of the picture
    // after the current one has ended. Then that picture is dropped again.
    auto settle = [](ZGPhotoBrowser* b) {
        const ZGPhotoPtr next = b->photoAtIndex(b->currentIndex() + 1);
        if (!next)
            return true;
        QElapsedTimer deadline;
        deadline.start();
        while (next->isLoading()) {
            if (deadline.elapsed() > 30000)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
        next->unloadUnderlyingImage();
        imageloader::ImageLoader::shared().clearMemoryCache();
        return true;
    };

    QList<double> steps;
    qint64 rssMid = 0;
    qint64 rssPeakStep = 0;
    for (int i = 1; i < kPictures; ++i) {
        if (!settle(browser))
            return 1;
        // Both sides find the file in the page cache: read once before either.
        {
            QFile warm(QDir(home.documents()).filePath(names[i]));
            if (warm.open(QIODevice::ReadOnly))
                warm.readAll();
        }
        bareDecode(names[i]);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(browser->view(), Qt::Key_Right);
        if (!shown(browser))
            return 1;
        window.widget()->grab();
        steps << t.nsecsElapsed() / 1e6;
        const qint64 rss = rssMB();
        rssPeakStep = std::max(rssPeakStep, rss);
        if (i == kPictures / 2)
            rssMid = rss;
    }
    const double bareMedian = median(bare);
    const double stepMedian = median(steps);
    std::printf("pictures: %d of 4000x3000, shown at %dx%d\n", kPictures, kScreen.width(), kScreen.height());
    std::printf("bare QImageReader decode: median %.1f ms\n", bareMedian);
    std::printf("browser first paint: %.1f ms\n", firstPaint);
    std::printf("browser step: median %.1f ms, max %.1f ms; ratio to bare %.2f (goal <= 1.3)\n", stepMedian,
                *std::max_element(steps.begin(), steps.end()), stepMedian / bareMedian);
    std::printf("RSS MB: before %lld, at step 100 %lld, at the end %lld, highest during steps %lld\n",
                static_cast<long long>(rssBefore), static_cast<long long>(rssMid),
                static_cast<long long>(rssMB()), static_cast<long long>(rssPeakStep));
    return 0;
}
