/*
 * Builds and lays out one tile of the settings grid. The constructor creates the children on the
 * content view, background first so that icon and caption lie above it. configure() fills them
 * from a CellModel, stores layout and selection and calls layoutSubviews(), which resizeEvent()
 * calls again when the size changes. A reused cell thus takes its look from the latest
 * configure().
 */
#include "player/video/KDVLCSettingsCollectionViewCell.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "player/video/KDVLCSettingsCollectionViewHeader.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kSubheadline = 15;
const QColor kSystemBackground(255, 255, 255);
const QColor kSelectedBackground(0, 122, 255, 51); // the system blue at alpha 0.2

// The tile's rounded background with a thin light border.
class TileBackground : public QWidget {
public:
    using QWidget::QWidget;
    QColor color = kSystemBackground;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1-wide border inside the widget, since a stroke is
        // centred on its path.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // A selected tile's tint is laid over the system background.
        p.fillPath(path, kSystemBackground);
        if (color != kSystemBackground)
            p.fillPath(path, color);
        p.setPen(QPen(QColor(255, 255, 255, 51), 1));
        p.drawPath(path);
    }
};

} // namespace

KDVLCSettingsCollectionViewCell::KDVLCSettingsCollectionViewCell(QWidget* parent)
    : ui::CollectionViewCell(parent)
{
    auto* background = new TileBackground(contentView());
    auto* shadow = new QGraphicsDropShadowEffect(background);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 0);
    background->setGraphicsEffect(shadow);
    m_shadowBackground = background;

    m_imageView = new ui::ImageView(contentView());
    m_imageView->setContentMode(ui::ImageView::ContentMode::AspectFit);

    m_label = new ui::Label(contentView());
    m_label->setTextColor(Qt::black);
    m_label->setTextAlignment(Qt::AlignCenter);
    m_label->setNumberOfLines(2);
    m_label->setShadowColor(QColor());
}

void KDVLCSettingsCollectionViewCell::configure(const CellModel& model)
{
    m_imageView->setImage(model.icon);
    m_label->setText(model.title);
    m_selected = model.selected;
    // Worked out at each call, so a reused cell follows a changed application font: if that grew
    // from 10 to 12 points, 15 becomes 18.
    const qreal size = std::round(KDVLCSettingsCollectionViewHeader::scaledMetric(kSubheadline));
    m_label->setFont(ui::Label::systemFont(size, false, model.selected));
    // The cast holds because the constructor stores a TileBackground here.
    static_cast<TileBackground*>(m_shadowBackground)->color = model.selected ? kSelectedBackground : kSystemBackground;
    m_shadowBackground->update();
    m_layout = model.layout;
    // A reused cell may switch layout without changing size, and then no resize event would move
    // its children.
    layoutSubviews();
}

void KDVLCSettingsCollectionViewCell::layoutSubviews()
{
    const QRectF content = contentView()->rect();
    m_shadowBackground->setGeometry(content.toRect());
    if (m_layout == CellModel::Layout::overlay) {
        m_imageView->setGeometry(content.toRect());
        m_label->setGeometry(content.toRect());
        return;
    }
    // Vertical: the caption 40 high, 10 in from the sides and 8 above the
    // bottom; the square icon from 17 below the top down to the caption.
    const qreal w = content.width(), h = content.height();
    // In a 110 by 110 tile the caption starts at 62 and the icon's side is 62 - 17 = 45. At a
    // height of 65 or less the side is clamped to 0.
    const QRectF label(10, h - 8 - 40, std::max<qreal>(0, w - 20), 40);
    const qreal side = std::max<qreal>(0, label.top() - 17);
    m_label->setGeometry(label.toRect());
    m_imageView->setGeometry(QRectF((w - side) / 2, 17, side, side).toRect());
}

void KDVLCSettingsCollectionViewCell::resizeEvent(QResizeEvent* event)
{
    ui::CollectionViewCell::resizeEvent(event);
    layoutSubviews();
}
