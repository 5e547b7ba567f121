/*
 * Provides the base of the section headers, which remembers the view mode of the last browser
 * attributes applied, and a separate background widget that paints a fading band.
 */
#include "browser/KDCollectionViewHeader.h"

#include "browser/KDCollectionViewLayout.h"

#include <QLinearGradient>
#include <QPainter>

KDCollectionViewHeader::KDCollectionViewHeader(QWidget* parent)
    : ui::CollectionReusableView(parent)
{
}

KDCollectionViewHeader::~KDCollectionViewHeader() = default;

void KDCollectionViewHeader::setText(const QString&, const QString&, const QString&) {}

void KDCollectionViewHeader::applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes)
{
    ui::CollectionReusableView::applyLayoutAttributes(attributes);
    // Attributes of another type leave the last known mode in place.
    if (const auto* kd = dynamic_cast<const KDCollectionViewLayoutAttributes*>(&attributes))
        m_viewMode = kd->viewMode;
}

KDHeaderBackgroundView::KDHeaderBackgroundView(QWidget* parent)
    : QWidget(parent)
{
    // Presses go through the band to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KDHeaderBackgroundView::paintEvent(QPaintEvent*)
{
    const qreal w = width();
    // At a width of 200 the gradient runs from 2 to 198, so the band has its full strength from
    // 31.4 to 119.6.
    QLinearGradient gradient(QPointF(0.01 * w, 0), QPointF(0.99 * w, 0));
    const QColor band = QColor::fromRgbF(0, 0, 0, 0.3f);
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.15, band);
    gradient.setColorAt(0.6, band);
    gradient.setColorAt(1, Qt::transparent);
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}
