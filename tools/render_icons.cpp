// Renders the project's SVG drawings under <root>/resources/art into the
// pictures the application loads from <root>/resources/res:
//   art/icons/<set>/<name>.svg        -> res/icons/<set>/<name>.png (128 x 128)
//                                        and <name>@2x.png (256 x 256)
//   art/backgrounds/<name>.svg        -> res/backgrounds/<name>.jpg (1600 x 1600)
//                                        and "[thumbnail]<name>.png" (256 x 256)
//   art/bundle/<name>.svg             -> <name>.png at the drawing's own size
//                                        and <name>@2x.png at twice that size
// Usage: render_icons [<root>]   (default: the current folder)
// Exits with 1 when a drawing does not parse or a picture cannot be written.

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int kIconSide = 128;
constexpr int kBackgroundSide = 1600;
constexpr int kThumbnailSide = 256;
// On Qt's scale of 0 to 100. It applies to the background JPEGs only; the PNG files are saved with
// -1, the format's default.
constexpr int kJpegQuality = 88;

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Draws the vector afresh at the requested size, so large pictures are not enlarged copies of
// small ones. An opaque image has no alpha channel, which suits JPEG, and shows black wherever the
// drawing paints nothing.
QImage render(QSvgRenderer& renderer, QSize size, bool opaque)
{
    QImage image(size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be filled before painting.
    image.fill(opaque ? QColor(Qt::black) : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    painter.end();
    return image;
}

QImage render(QSvgRenderer& renderer, int side, bool opaque)
{
    return render(renderer, QSize(side, side), opaque);
}

// Creates the target folder first, because QImage::save does not. Written paths go to standard
// output and failures to standard error, so the list of results can be piped on its own.
bool save(const QImage& image, const QString& path, const char* format, int quality = -1)
{
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, format, quality)) {
        err() << "cannot write " << path << Qt::endl;
        return false;
    }
    QTextStream(stdout) << path << Qt::endl;
    return true;
}

// The && stops at the first failure, so the @2x picture is not tried when the plain one could not
// be written.
bool renderIcon(QSvgRenderer& renderer, const QString& target)
{
    return save(render(renderer, kIconSide, false), target + QStringLiteral(".png"), "png")
        && save(render(renderer, kIconSide * 2, false), target + QStringLiteral("@2x.png"), "png");
}

bool renderBackground(QSvgRenderer& renderer, const QString& folder, const QString& name)
{
    // The JPEG is drawn opaque, while the thumbnail keeps its transparency as a PNG.
    return save(render(renderer, kBackgroundSide, true), folder + name + QStringLiteral(".jpg"), "jpg", kJpegQuality)
        && save(render(renderer, kThumbnailSide, false), folder + QStringLiteral("[thumbnail]") + name + QStringLiteral(".png"),
                "png");
}

bool renderBundlePicture(QSvgRenderer& renderer, const QString& target)
{
    // The size comes from the SVG itself: a drawing of 40 x 20 gives pictures of 40 x 20 and 80 x
    // 40.
    const QSize size = renderer.defaultSize();
    return save(render(renderer, size, false), target + QStringLiteral(".png"), "png")
        && save(render(renderer, size * 2, false), target + QStringLiteral("@2x.png"), "png");
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is built, since that is when Qt picks its platform
    // plugin; with offscreen the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    const QDir root(QFileInfo(args.size() > 1 ? args.at(1) : QDir::currentPath()).absoluteFilePath());
    const QString art = root.filePath(QStringLiteral("resources/art"));
    const QString res = root.filePath(QStringLiteral("resources/res"));
    if (!QFileInfo(art).isDir()) {
        err() << "no drawings under " << art << Qt::endl;
        return 1;
    }

    QStringList drawings;
    QDirIterator it(art, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        drawings << it.next();
    // Directory iteration promises no order, so sorting keeps the output the same from run to run.
    drawings.sort();

    bool ok = true;
    for (const QString& drawing : std::as_const(drawings)) {
        const QString relative = QDir(art).relativeFilePath(drawing);
        // The folder depth and first folder choose the kind of picture: icons/dark/play.svg has
        // three parts and becomes an icon of the set dark.
        const QStringList parts = relative.split(QLatin1Char('/'));
        // Drops only the last suffix, so a.b.svg is named a.b.
        const QString name = QFileInfo(drawing).completeBaseName();
        QSvgRenderer renderer(drawing);
        if (!renderer.isValid()) {
            err() << "cannot parse " << drawing << Qt::endl;
            ok = false;
            continue;
        }
        if (parts.size() == 3 && parts.at(0) == QLatin1String("icons")) {
            // The call stands before && ok so that it still runs after an earlier failure; the
            // other way round, one bad drawing would stop all later ones from being rendered.
            // Passing the three values to a single arg call also keeps a %1 inside a name from
            // being replaced.
            ok = renderIcon(renderer, QStringLiteral("%1/icons/%2/%3").arg(res, parts.at(1), name)) && ok;
        } else if (parts.size() == 2 && parts.at(0) == QLatin1String("backgrounds")) {
            ok = renderBackground(renderer, res + QStringLiteral("/backgrounds/"), name) && ok;
        } else if (parts.size() == 2 && parts.at(0) == QLatin1String("bundle")) {
            // Bundle pictures go straight into resources, not into resources/res like the others.
            ok = renderBundlePicture(renderer, root.filePath(QStringLiteral("resources/") + name)) && ok;
        } else {
            // A skipped drawing is reported but leaves ok alone, so it does not change the exit
            // code.
            err() << "skipped " << relative << " (not an icon, a background or a bundle picture)" << Qt::endl;
        }
    }
    return ok ? 0 : 1;
}
