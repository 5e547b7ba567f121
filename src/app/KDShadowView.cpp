/*
 * Paints a half-transparent strip with a titled tab into an off-screen image, fades that image at
 * both ends and copies it to the widget. The title is kept in a hidden label: setText() writes to
 * it and asks for a repaint, and paintEvent() renders it through a painter turned around
 * labelCenter(). The tab height given at construction sets the slant of the tab's ends, the
 * label's height and its font size.
 */
#include "app/KDShadowView.h"

#include "platform/ui/Label.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {
const QColor kBackground(0, 0, 0, 128);
// Half the height of the straight part of the tab.
constexpr int kTabHalf = 60;
} // namespace

KDShadowView::KDShadowView(const QRectF& frame, int tabHeight, QWidget* parent)
    : QWidget(parent)
    , m_tabHeight(tabHeight)
{
    setGeometry(frame.toRect());

    m_label = new ui::Label(this);
    m_label->hide();
    // Once turned, the label's 120-point width runs along the straight part of the tab, from c -
    // 60 to c + 60.
    m_label->setGeometry(0, 0, 2 * kTabHalf, tabHeight);
    m_label->setTextColor(Qt::white);
    m_label->setShadowColor(Qt::black);
    m_label->setShadowOffset(QPointF(1, 1));
    m_label->setTextAlignment(Qt::AlignCenter);
    m_label->setFont(ui::Label::systemFont(tabHeight - 3));
}

KDShadowView::~KDShadowView() = default;

void KDShadowView::setText(const QString& text)
{
    m_label->setText(text);
    update();
}

QString KDShadowView::text() const
{
    return m_label->text();
}

QPointF KDShadowView::labelCenter() const
{
    // The halving is an integer division: for a tab height of 17 in a 40 x 300 view the centre is
    // (40 - 8 - 2, 150) = (30, 150).
    return QPointF(width() - m_tabHeight / 2 - 2, height() * 0.5);
}

void KDShadowView::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    // The fade scales the alpha of everything already painted, so it needs an image of its own;
    // done on the widget it would also fade what lies behind the strip.
    QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);

    const int r = width() - 1;
    const int c = height() / 2;
    const int t = m_tabHeight;
    const int h = height();
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);

        // The strip with the tab sticking out in the middle of its right edge.
        QPolygonF body;
        body << QPointF(0, 0) << QPointF(r - t, 0) << QPointF(r - t, c - kTabHalf - t) << QPointF(r, c - kTabHalf)
             << QPointF(r, c + kTabHalf) << QPointF(r - t, c + kTabHalf + t) << QPointF(r - t, h) << QPointF(0, h);
        p.setPen(Qt::NoPen);
        p.setBrush(kBackground);
        p.drawPolygon(body);

        QPainterPath outline;
        outline.moveTo(r - t, 0);
        outline.lineTo(r - t, c - kTabHalf - t);
        outline.lineTo(r, c - kTabHalf);
        outline.lineTo(r, c + kTabHalf);
        outline.lineTo(r - t, c + kTabHalf + t);
        outline.lineTo(r - t, h);
        QPen pen(Qt::white, 1);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);

        // The tab's title, turned to read from bottom to top.
        if (!m_label->text().isEmpty()) {
            const QPointF centre = labelCenter();
            // Order matters here: move to the centre, turn, then step back by half the label's
            // size so that its middle lands on the centre.
            p.translate(centre);
            p.rotate(-90);
            p.translate(-m_label->width() / 2.0, -m_label->height() / 2.0);
            m_label->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }

        // Fades in over the top fifth and out over the bottom fifth.
        p.resetTransform();
        // DestinationIn multiplies what is painted by the gradient's alpha, so white merely means
        // "keep". For h = 500 the gradient runs from 5 to 495 and is opaque from 103 to 397.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(QPointF(0.5 * width(), 0.01 * h), QPointF(0.5 * width(), 0.99 * h));
        fade.setColorAt(0, Qt::transparent);
        fade.setColorAt(0.2, Qt::white);
        fade.setColorAt(0.8, Qt::white);
        fade.setColorAt(1.0, Qt::transparent);
        p.fillRect(QRectF(0, 0, width(), h), fade);
    }
    QPainter out(this);
    out.drawImage(QPointF(0, 0), image);
}
