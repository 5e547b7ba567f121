/*
 * Draws the icon-set list with larger pictures than ordinary settings rows. The controller scales
 * each picture into a fixed square and hands it to a cell that lets the base class lay out the
 * row, then enlarges the picture and moves the text along. Cells are reused, so each request sets
 * text, picture and checkmark again.
 */
#include "settings/KDIconsSettingsViewController.h"

#include "model/KDIconsManager.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "settings/KDSettingsListElement.h"

#include <QPainter>

namespace {

const QString kCell = QStringLiteral("Cell");

// The picture drawn into a square of `side` points at the screen's density.
QImage squareImage(const QImage& source, qreal side)
{
    const qreal scale = ui::Device::scale();
    // Sized in pixels: 56 points at scale 2 make 112. The pixel ratio set next lets the painter
    // work in points.
    QImage image(QSize(qRound(side * scale), qRound(side * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined contents. The fill also makes a missing source a transparent
    // square, so its row keeps the same text position as the others.
    image.fill(Qt::transparent);
    if (!source.isNull()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, side, side), source);
    }
    return image;
}

// A row whose picture keeps its own size (56 points square) instead of the
// small icon size of plain rows.
class IconSetCell : public ui::TableViewCell {
public:
    IconSetCell()
        : ui::TableViewCell(ui::TableViewCell::Style::Default, kCell)
    {
    }

    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override
    {
        ui::TableViewCell::applyLayoutAttributes(attributes);
        placeImage();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        ui::TableViewCell::resizeEvent(event);
        placeImage();
    }

private:
    // Works from the positions the base class has just set, so it must run after them. The gap
    // between picture and text is kept: a picture at 15 with width 29 and text at 59 have a gap of
    // 15, so at width 56 the text moves to 86. The text keeps its right edge. QRect::right() is
    // left + width - 1, hence the corrections by one.
    void placeImage()
    {
        ui::ImageView* image = imageView();
        if (image->image().isNull())
            return;
        // Rows lower than 56 points shrink the picture to their height.
        const qreal side = std::min<qreal>(KDIconsSettingsViewController::IconSide, height());
        const QRect old = image->geometry();
        const QRect text = textLabel()->geometry();
        const int gap = std::max(0, text.left() - old.right() - 1);
        image->setGeometry(QRect(old.left(), qRound((height() - side) / 2), qRound(side), qRound(side)));
        const int textLeft = image->geometry().right() + 1 + gap;
        textLabel()->setGeometry(QRect(textLeft, text.top(), std::max(0, text.right() + 1 - textLeft), text.height()));
    }
};

} // namespace

KDIconsSettingsViewController::KDIconsSettingsViewController(const QString& title, const KDSettingsCommandPtr& command,
                                                             QObject* parent)
    : KDSettingsTableViewController(title, command, parent)
{
}

void KDIconsSettingsViewController::viewDidLoad()
{
    KDSettingsTableViewController::viewDidLoad();
    // Leaves 7 points above and below the 56-point picture.
    tableView()->setRowHeight(IconRowHeight);
}

ui::TableViewCell* KDIconsSettingsViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                        const ui::IndexPath& indexPath)
{
    ui::TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(kCell);
    if (!cell) {
        // IconSetCell passes kCell to its base as the reuse identifier, matching the one dequeued
        // above.
        cell = new IconSetCell;
        cell->textLabel()->setFont(ui::Label::systemFont(15, false, true));
    }
    const KDSettingsListElementPtr element = elementAtIndexPath(indexPath);
    cell->textLabel()->setText(element ? element->name : QString());
    cell->imageView()->setImage(squareImage(element ? KDIconsManager::create(element->icon) : QImage(), IconSide));
    cell->setAccessoryView(nullptr);
    // Set in both cases, since a reused cell may still carry another row's checkmark.
    cell->setAccessoryType(element && element->selected ? ui::TableViewCell::AccessoryType::Checkmark
                                                        : ui::TableViewCell::AccessoryType::None);
    return cell;
}
