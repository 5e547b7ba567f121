#include "player/video/KDVLCGradientView.h"

#include <QLinearGradient>
#include <QPainter>

KDVLCGradientView::KDVLCGradientView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor KDVLCGradientView::topColor()
{
    return QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3); // dark grey
}

QColor KDVLCGradientView::bottomColor()
{
    return Qt::black;
}

void KDVLCGradientView::paintEvent(QPaintEvent*)
{
    // Painted from the current bounds, so the gradient follows every resize.
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, topColor());
    gradient.setColorAt(1, bottomColor());
    p.fillRect(rect(), gradient);
}
