/*
 * Draws one app icon choice as a rounded picture centred over a larger grey rounded square that
 * shows only while the element is selected. Both views are created on first use as children of the
 * content view. Configuring a cell with an icon creates them, picks the picture and then runs the
 * layout, which also runs on every resize and skips a view that does not exist yet.
 */
#include "settings/KDAppIconSettingsCell.h"

#include "model/KDIconsManager.h"
#include "platform/ui/ImageView.h"
#include "settings/KDSettingsListElement.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace {

// A plain view of one colour with rounded corners.
class RoundedView : public QWidget {
public:
    explicit RoundedView(QWidget* parent)
        : QWidget(parent)
    {
    }

    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    void setCornerRadius(qreal radius)
    {
        m_radius = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_color;
    qreal m_radius = 0;
};

// The system's grey 3 of the light appearance.
const QColor kSystemGray3(199, 199, 204);

// The curve is flattened to a polygon with whole-pixel points, because QRegion has no antialiased
// edges.
QRegion roundedRegion(const QSize& size, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

KDAppIconSettingsCell::KDAppIconSettingsCell(QWidget* parent)
    : ui::CollectionViewCell(parent)
{
}

QWidget* KDAppIconSettingsCell::selectedView()
{
    if (!m_selectedView) {
        auto* view = new RoundedView(contentView());
        view->setColor(kSystemGray3);
        m_selectedView = view;
        m_selectedView->lower(); // behind everything
        m_selectedView->show();
    }
    return m_selectedView;
}

ui::ImageView* KDAppIconSettingsCell::imageView()
{
    if (!m_imageView) {
        m_imageView = new ui::ImageView(contentView());
        m_imageView->setClipsToBounds(true);
        m_imageView->setContentMode(ui::ImageView::ContentMode::ScaleToFill);
        m_imageView->show();
    }
    return m_imageView;
}

void KDAppIconSettingsCell::configure(const KDSettingsListElementPtr& element)
{
    if (!element)
        return;
    if (element->icon.isEmpty()) {
        imageView()->setImage(QImage());
        return;
    }
    selectedView()->setVisible(element->selected);
    // Tries the name with 76x76 appended, then with 60x60, then bare, moving on only while the
    // result is null.
    QImage image = KDIconsManager::create(element->icon + QStringLiteral("76x76"));
    if (image.isNull())
        image = KDIconsManager::create(element->icon + QStringLiteral("60x60"));
    if (image.isNull())
        image = KDIconsManager::create(element->icon);
    imageView()->setImage(image);
    // Needed here because views created just now missed any earlier resize and have no geometry
    // yet.
    layoutSubviews();
}

void KDAppIconSettingsCell::layoutSubviews()
{
    // Sizes follow the shorter side: a 100 by 76 cell gives a 53 pixel picture with radius 11 and
    // a 68 pixel backdrop with radius 14.
    const qreal m = std::min(width(), height());
    const QPointF centre = QRectF(rect()).center();
    const qreal imageSide = std::floor(0.7 * m);
    const qreal selectedSide = std::floor(0.9 * m);
    // The centre is in cell coordinates but the views are children of the content view, so its
    // offset is subtracted.
    const QPoint origin = contentView()->geometry().topLeft();
    if (m_imageView) {
        QRectF frame(0, 0, imageSide, imageSide);
        frame.moveCenter(centre);
        m_imageView->setGeometry(frame.translated(-origin).toRect());
        m_imageRadius = std::floor(0.22 * imageSide);
        // The mask does not scale with the widget, so it is rebuilt after each geometry change.
        m_imageView->setMask(roundedRegion(m_imageView->size(), m_imageRadius));
    }
    if (m_selectedView) {
        QRectF frame(0, 0, selectedSide, selectedSide);
        frame.moveCenter(centre);
        m_selectedView->setGeometry(frame.translated(-origin).toRect());
        m_selectedRadius = std::floor(0.22 * selectedSide);
        // The cast relies on selectedView() storing a RoundedView.
        static_cast<RoundedView*>(m_selectedView)->setCornerRadius(m_selectedRadius);
        m_selectedView->lower();
    }
}

void KDAppIconSettingsCell::resizeEvent(QResizeEvent* event)
{
    ui::CollectionViewCell::resizeEvent(event);
    layoutSubviews();
}
