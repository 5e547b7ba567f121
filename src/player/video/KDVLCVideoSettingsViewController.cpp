/*
 * Turns the stored playback settings into sections of tiles and writes a tapped choice back to the
 * store. The constructor draws the ratio pictures once; viewDidLoad() then builds the first model.
 * Each tap handler stores its value and calls updateModel() again, so the selected marks always
 * come from the store and not from the tiles. Nothing here talks to the player directly.
 */
#include "player/video/KDVLCVideoSettingsViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/Device.h"
#include "player/video/KDVLCSettingsTableViewController.h"

#include <QPainter>
#include <QPen>
#include <QPointer>

#include <cmath>

namespace {

using Settings = KDVLCVideoPlayerSettings;

QString L(const char* english)
{
    return foundation::localized(english);
}

constexpr qreal kPictureSide = 120;
const QColor kSystemGray(142, 142, 147);

} // namespace

KDVLCVideoSettingsViewController::KDVLCVideoSettingsViewController(QObject* parent)
    : KDVLCSettingsCollectionViewController(parent)
{
    // The key is the whole AspectRatio, name and value together, so updateModel() finds a picture
    // only while aspectRatios() keeps returning the same names.
    for (const Settings::AspectRatio& ratio : Settings::aspectRatios())
        m_icons.insert(ratio, aspectRatioPicture(ratio.value));
    const QString title = L(QT_TRANSLATE_NOOP("Vantroc", "Video"));
    setTitle(title);
    setTabBarItem(title, QStringLiteral("video"));
    // The root of its tab closes the whole panel; known before the view loads.
    setDoneButton();
}

QImage KDVLCVideoSettingsViewController::aspectRatioPicture(double ratio)
{
    const qreal scale = ui::Device::scale();
    // Points become device pixels here: at a scale of 1.5 the side is 180 pixels. With the device
    // pixel ratio set below, the painter still works in points.
    const int pixels = int(std::lround(kPictureSide * scale));
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    // A new QImage has uninitialised memory, so it must be cleared before the early return as well
    // as before drawing.
    picture.fill(Qt::transparent);
    // "Auto" keeps the video's own ratio: no outline can show it.
    if (!(ratio > 0) || !std::isfinite(ratio))
        return picture;

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kSystemGray);
    pen.setWidthF(1);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setDashPattern({4, 2}); // in line widths, and the line is 1 point wide
    // Starts the pattern two units into the first dash of four, so the outline begins with half a
    // dash.
    pen.setDashOffset(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The width stays 80 and only the height varies. 16:9 gives 45, so the top edge is at 60 -
    // 22.5 = 37.5; 1:1 gives 80, from 20 to 100. A ratio below 2/3 would need more than the 120
    // points available.
    const qreal height = 80 / ratio;
    painter.drawRect(QRectF(20, kPictureSide / 2 - height / 2, 80, height));
    return picture;
}

void KDVLCVideoSettingsViewController::viewDidLoad()
{
    KDVLCSettingsCollectionViewController::viewDidLoad();
    updateModel();
}

void KDVLCVideoSettingsViewController::updateModel()
{
    // The handlers below are kept in the cells and may be called later; the guarded pointer
    // becomes null when the controller is destroyed, and the tap then does nothing.
    QPointer<KDVLCVideoSettingsViewController> self(this);
    const auto rebuild = [self] {
        if (self)
            self->updateModel();
    };
    Model model;

    SectionModel speeds;
    speeds.title = L(QT_TRANSLATE_NOOP("Vantroc", "Playback Speed"));
    speeds.size = SectionModel::Size::small;
    const Settings::PlaybackSpeed currentSpeed = Settings::playbackSpeed();
    for (const Settings::PlaybackSpeed speed : Settings::allPlaybackSpeeds()) {
        CellModel cell;
        cell.layout = CellModel::Layout::overlay;
        cell.title = Settings::displayName(speed);
        cell.selected = speed == currentSpeed;
        // The speed is captured by value, because the loop variable is gone by the time a tap
        // arrives.
        cell.actionHandler = [self, speed, rebuild] {
            if (!self)
                return;
            // Kept in memory by the store, written and synchronised.
            Settings::setPlaybackSpeed(speed);
            rebuild();
        };
        speeds.cells << cell;
    }
    model.sections << speeds;

    // Only a phone turns; the desktop window has no orientation lock.
    if (ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Phone) {
        SectionModel orientations;
        orientations.title = L(QT_TRANSLATE_NOOP("Vantroc", "Orientation"));
        orientations.size = SectionModel::Size::normal;
        // The reader answers only 0, 1 or 2, so exactly one of the three tiles is marked; a stored
        // 7, say, marks the automatic one.
        const int stored = Settings::orientation();
        const struct {
            Settings::Orientation orientation;
            const char* symbol;
        } tiles[] = {
            {Settings::Orientation::automatic, "arrow.triangle.2.circlepath"},
            {Settings::Orientation::portrait, "rectangle.portrait"},
            {Settings::Orientation::landscape, "rectangle"},
        };
        for (const auto& tile : tiles) {
            const int raw = int(tile.orientation);
            CellModel cell;
            cell.layout = CellModel::Layout::vertical;
            cell.icon = KDVLCSettingsTableViewController::symbol(QLatin1String(tile.symbol), 20);
            cell.title = Settings::displayName(tile.orientation);
            cell.selected = raw == stored;
            cell.actionHandler = [self, raw, rebuild] {
                if (!self)
                    return;
                // The setter does no range check; the value is valid because it comes from the
                // enumeration through the tile table.
                Settings::setOrientation(raw);
                rebuild();
            };
            orientations.cells << cell;
        }
        model.sections << orientations;
    }

    SectionModel ratios;
    ratios.title = L(QT_TRANSLATE_NOOP("Vantroc", "Aspect Ratio"));
    ratios.size = SectionModel::Size::normal;
    const QList<Settings::AspectRatio> table = Settings::aspectRatios();
    const int storedRatio = Settings::aspectRatioIndex();
    // The position in the table is what gets stored: a tap on "16:9" stores 7. Reordering
    // aspectRatios(), or inserting a row before the end, would change the meaning of choices
    // already saved.
    for (int i = 0; i < table.size(); ++i) {
        CellModel cell;
        cell.layout = CellModel::Layout::overlay;
        cell.icon = m_icons.value(table.at(i));
        cell.title = table.at(i).name;
        cell.selected = i == storedRatio;
        cell.actionHandler = [self, i, rebuild] {
            if (!self)
                return;
            // Stores, synchronises and tells the player, which applies it at once.
            Settings::setAspectRatioIndex(i);
            rebuild();
        };
        ratios.cells << cell;
    }
    model.sections << ratios;

    setModel(model);
}
