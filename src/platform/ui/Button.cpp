#include "platform/ui/Button.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/Label.h"

#include <QFontMetricsF>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace ui {

namespace {

// The kind of drawing kept by ImageView::keptDrawing for button images.
constexpr int KeptButtonImage = 2;

} // namespace

Button::Button(QWidget* parent)
    : QAbstractButton(parent)
{
    QFont f = font();
    f.setPixelSize(17);
    setFont(f);
    setFocusPolicy(Qt::TabFocus);
    followPointerForFocusRings();
    connect(this, &QAbstractButton::clicked, this, &Button::onClicked);
}

Button* Button::barButton(const QString& title, bool bold)
{
    auto* button = new Button;
    button->setTitle(title);
    button->setFont(Label::systemFont(17, false, bold));
    return button;
}

void Button::setImage(const QImage& image)
{
    m_image = image;
    updateGeometry();
    update();
}

void Button::setTitle(const QString& title)
{
    setText(title);
    updateGeometry();
    update();
}

void Button::setTintColor(const QColor& color)
{
    m_tintColor = color;
    update();
}

void Button::setShowsTouchWhenHighlighted(bool shows)
{
    m_showsTouch = shows;
    update();
}

void Button::setMenu(QMenu* menu) { m_menu = menu; }

void Button::setShowsMenuAsPrimaryAction(bool shows) { m_menuAsPrimary = shows; }

void Button::setShadowColor(const QColor& color) { m_shadowColor = color; update(); }
void Button::setShadowOffset(const QPointF& offset) { m_shadowOffset = offset; update(); }
void Button::setShadowRadius(qreal radius) { m_shadowRadius = qMax<qreal>(0, radius); update(); }
void Button::setShadowOpacity(qreal opacity) { m_shadowOpacity = qBound<qreal>(0, opacity, 1); update(); }

QSize Button::sizeHint() const
{
    // An empty QSizeF is -1 by -1, a point short of every title.
    QSizeF size(0, 0);
    if (!m_image.isNull()) {
        const qreal dpr = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
        size = QSizeF(m_image.width() / dpr, m_image.height() / dpr);
    }
    if (!text().isEmpty()) {
        const QFontMetricsF fm(font());
        size.setWidth(size.width() + fm.horizontalAdvance(text()) + (m_image.isNull() ? 0 : 4));
        size.setHeight(qMax(size.height(), fm.height()));
    }
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void Button::mousePressEvent(QMouseEvent* event)
{
    m_pressPoint = event->position();
    QAbstractButton::mousePressEvent(event);
}

void Button::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier
        && !event->isAutoRepeat()) {
        setKeyboardInUse(true);
        event->accept();
        click();
        return;
    }
    if (event->key() == Qt::Key_Space && modifiers == Qt::NoModifier)
        setKeyboardInUse(true);
    QAbstractButton::keyPressEvent(event);
}

void Button::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setKeyboardInUse(true);
    QAbstractButton::focusInEvent(event);
    update();
}

void Button::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void Button::onClicked()
{
    emit touchUpInside();
    if (m_menuAsPrimary && m_menu)
        m_menu->popup(mapToGlobal(QPoint(0, height())));
}

QImage Button::shadowImage(const QImage& image) const
{
    // The image's alpha in the shadow colour, blurred by the radius.
    QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.drawImage(0, 0, image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), m_shadowColor);
    }
    if (m_shadowRadius <= 0)
        return mask;
    const qreal dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const int margin = int(std::ceil(m_shadowRadius * dpr * 2));
    QImage result(mask.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(mask));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(m_shadowRadius * dpr * 2);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    {
        QPainter p(&result);
        scene.render(&p, QRectF(result.rect()), QRectF(-margin, -margin, result.width(), result.height()));
    }
    return result;
}

void Button::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        p.setOpacity(0.5);
    else if (isDown() && !m_showsTouch)
        p.setOpacity(0.6);

    const QRectF bounds(rect());
    const QFontMetricsF fm(font());
    const qreal titleWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    QRectF imageArea = bounds;
    if (!m_image.isNull() && titleWidth > 0) {
        const qreal dpr = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
        const QSizeF natural(m_image.width() / dpr, m_image.height() / dpr);
        const QSizeF fitted = natural.scaled(bounds.size(), Qt::KeepAspectRatio).boundedTo(natural);
        const qreal total = fitted.width() + 4 + titleWidth;
        const qreal x = bounds.left() + qMax<qreal>(0, (bounds.width() - total) / 2);
        imageArea = QRectF(x, bounds.top(), fitted.width(), bounds.height());
    }

    if (!m_image.isNull()) {
        const qreal dpr = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
        const QSizeF natural(m_image.width() / dpr, m_image.height() / dpr);
        const QRectF target = ImageView::imageRect(natural, imageArea, ImageView::ContentMode::AspectFit);
        if (m_shadowColor.isValid() && m_shadowOpacity > 0) {
            const QImage shadow = shadowImage(m_image);
            const qreal margin = (shadow.width() - m_image.width()) / 2.0 / dpr * target.width() / natural.width();
            p.save();
            p.setOpacity(p.opacity() * m_shadowOpacity);
            // Offsets follow the phone's convention: positive y moves the shadow down.
            p.drawImage(target.adjusted(-margin, -margin, margin, margin).translated(m_shadowOffset), shadow);
            p.restore();
        }
        if (p.opacity() == 1.0 && !rect().isEmpty()) {
            // Every new screen shows the same button images: their scaled
            // drawing is made once and copied.
            const QImage drawn = ImageView::keptDrawing(m_image, size(), devicePixelRatioF(), target, KeptButtonImage,
                                                        [this, &target](QPainter& canvas) {
                                                            canvas.setRenderHint(QPainter::Antialiasing);
                                                            canvas.setRenderHint(QPainter::SmoothPixmapTransform);
                                                            canvas.drawImage(target, m_image);
                                                        });
            p.drawImage(QPointF(0, 0), drawn);
        } else {
            p.drawImage(target, m_image);
        }
    }
    if (titleWidth > 0) {
        QRectF titleRect = bounds;
        Qt::Alignment align = Qt::AlignCenter;
        if (!m_image.isNull()) {
            titleRect.setLeft(imageArea.right() + 4);
            align = Qt::AlignLeft | Qt::AlignVCenter;
        }
        p.setFont(font());
        p.setPen(m_tintColor);
        p.drawText(titleRect, int(align), fm.elidedText(text(), Qt::ElideRight, titleRect.width()));
    }
    if (showsFocusRing(this))
        drawFocusRing(p, this, bounds);
    if (m_showsTouch && isDown()) {
        const qreal r = 20;
        QRadialGradient glow(m_pressPoint, r);
        glow.setColorAt(0, QColor(255, 255, 255, 160));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.setOpacity(1);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(m_pressPoint, r, r);
    }
}

} // namespace ui
