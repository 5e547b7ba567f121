/*
 * Paints a dark gradient over black and keeps a television symbol centred slightly above the
 * middle of the view.
 */
#include "viewer/KDAirPlayView.h"

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Symbols.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

KDAirPlayView::KDAirPlayView(QWidget* parent)
    : QWidget(parent)
    , m_image(new QLabel(this))
{
    m_image->resize(261, 195);
    m_image->setAlignment(Qt::AlignCenter);
    const QImage tv = ui::Symbols::image(QStringLiteral("tv"), QColor(200, 200, 200), 120);
    if (!tv.isNull())
        m_image->setPixmap(QPixmap::fromImage(tv));
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KDAirPlayView::resizeEvent(QResizeEvent*)
{
    // The label shrinks with the view but does not exceed 261 by 195: a view of 400 by 300 gives
    // 261 by 120 at (69, 70). In a view under 20 wide or 180 high the size would turn negative, so
    // std::max holds it at 0.
    const int w = std::min(width() - 20, 261);
    const int h = std::min(height() - 180, 195);
    m_image->setGeometry(int((width() - w) / 2.0), int(height() / 2.0 - 20 - h / 2.0), std::max(0, w), std::max(0, h));
}

void KDAirPlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QSizeF screen = ui::Application::mainScreenSize();
    const qreal gradientHeight = ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad ? 650 : 280;
    QLinearGradient gradient(0, 0, 0, gradientHeight);
    gradient.setColorAt(0, QColor(64, 64, 64));
    gradient.setColorAt(1, Qt::black);
    // The longer screen side serves as the width, so the gradient spans the screen in either
    // orientation.
    p.fillRect(QRectF(0, 0, std::max(screen.width(), screen.height()), gradientHeight), gradient);
}
