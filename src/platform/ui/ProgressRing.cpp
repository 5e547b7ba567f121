/*
 * Paints the ring from the stored progress and thickness; the setters store a value and ask for a
 * repaint.
 */
#include "platform/ui/ProgressRing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ui {

ProgressRing::ProgressRing(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressRing::setProgress(qreal progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void ProgressRing::setThicknessRatio(qreal ratio)
{
    m_thickness = ratio;
    update();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal pen = side * m_thickness;
    // A stroke is centred on its path, hence the inset of half a pen: side 100 at ratio 0.1 gives
    // a 90-wide ring at 5.
    const QRectF ring((width() - side) / 2 + pen / 2, (height() - side) / 2 + pen / 2, side - pen, side - pen);
    p.setPen(QPen(QColor(255, 255, 255, 60), pen, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);
    p.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::FlatCap));
    // Angles count in sixteenths of a degree, negative being clockwise: 0.25 sweeps -1440.
    p.drawArc(ring, 90 * 16, -int(m_progress * 360 * 16));
}

} // namespace ui
