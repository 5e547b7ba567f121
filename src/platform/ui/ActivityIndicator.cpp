/*
 * Draws a spinner of eight spokes whose bright spoke moves on one place at each timer tick. The
 * timer's slot only advances m_step and asks for a repaint; paintEvent() works out each spoke's
 * fade from m_step, so a stopped ring keeps its position and a restart goes on from there.
 */
#include "platform/ui/ActivityIndicator.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace ui {

namespace {
constexpr int SpokeCount = 8;
constexpr int StepInterval = 1000 / SpokeCount; // one turn a second
}

ActivityIndicator::ActivityIndicator(QWidget* parent)
    : ActivityIndicator(Style::Medium, parent)
{
}

ActivityIndicator::ActivityIndicator(Style style, QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_style(style)
{
    m_timer->setObjectName(QStringLiteral("ActivityIndicatorTimer"));
    m_timer->setInterval(StepInterval);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % SpokeCount;
        update();
    });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
    // An explicit hide: without it, showing the parent would show the stopped spinner as well.
    setVisible(!m_hidesWhenStopped);
}

void ActivityIndicator::setStyle(Style style)
{
    m_style = style;
    updateGeometry();
    update();
}

void ActivityIndicator::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ActivityIndicator::startAnimating()
{
    if (!m_timer->isActive())
        m_timer->start();
    if (m_hidesWhenStopped)
        show();
}

void ActivityIndicator::stopAnimating()
{
    m_timer->stop();
    if (m_hidesWhenStopped)
        hide();
}

bool ActivityIndicator::isAnimating() const { return m_timer->isActive(); }

void ActivityIndicator::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    if (!isAnimating())
        setVisible(!hides);
}

QSize ActivityIndicator::sizeHint() const
{
    return m_style == Style::Large ? QSize(37, 37) : QSize(20, 20);
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    if (side <= 0)
        return;
    p.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal thickness = qMax<qreal>(1.5, side * 0.1);
    QPen pen(m_color, thickness, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < SpokeCount; ++i) {
        // The spoke at the current step is the brightest; the trail fades.
        const int age = (m_step - i + SpokeCount) % SpokeCount;
        QColor c = m_color;
        // Age 0 keeps the full alpha and age 7 a fifth of it: with m_step 2, spoke 3 has age (2 -
        // 3 + 8) % 8 = 7.
        c.setAlphaF(m_color.alphaF() * (1.0 - 0.8 * age / (SpokeCount - 1)));
        pen.setColor(c);
        p.setPen(pen);
        // The quarter turn back puts spoke 0 at the top; y grows downwards, so the spokes run
        // clockwise.
        const qreal angle = 2 * M_PI * i / SpokeCount - M_PI / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        // Round caps add half the thickness at both ends, so the line is shortened by that: at
        // side 20 it runs from 5.5 to 9 and its ink from 4.5 to 10.
        p.drawLine(dir * (inner + thickness / 2), dir * (outer - thickness / 2));
    }
}

} // namespace ui
