/*
 * Builds a button from an icon view and one or two labels, and runs its action on a tap or a key
 * press. Both constructors create their labels first and leave the shared wiring to setUp(). The
 * size follows from the text: labelsWidth() measures it, setNormalSize() applies it and
 * setSmallSize() shrinks the button to its icon. The flag kept by setShowLabels() decides whether
 * a new details text is measured at once or at the next switch to normal size.
 */
#include "app/KDToolbarButton.h"

#include "browser/KDSimpleImageView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/Label.h"

#include <QColor>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHeight = 32;
constexpr int kSmallWidth = 32;
// Icon at (5, 5, 22, 22); labels start at 37 and the button is 42 wider than
// its title.
const QRect kImageFrame(5, 5, 22, 22);
// The icon ends at 27, which leaves 10 points before the labels; of the 42 extra points, 37 lie
// before the text and 5 after it.
constexpr int kLabelX = 37;
constexpr int kExtraWidth = 42;
// The widest a details line makes its button.
constexpr int kMaxDetailsWidth = 160;

const QColor kEnabledTitle = Qt::white;
const QColor kDisabledTitle = QColor::fromRgbF(0.6, 0.6, 0.6);
constexpr qreal kDisabledImageAlpha = 0.6;

int measuredWidth(const QFont& font, const QString& text)
{
    // Rounded down and then widened by 2, so the result always exceeds the real advance: 61.7
    // gives 63, which makes a button 105 wide.
    return int(std::floor(QFontMetricsF(font).horizontalAdvance(text))) + 2;
}

} // namespace

KDToolbarButton::KDToolbarButton(const QImage& image, const QString& title, Action action, QWidget* parent)
    : QWidget(parent)
{
    m_label = new ui::Label(this);
    m_label->setFont(ui::Label::systemFont(15));
    // setUp() writes to m_label, so the label must exist by now; the width can be measured only
    // afterwards, once font and text are both set.
    setUp(image, title, std::move(action));
    const int tw = titleWidth();
    m_label->setGeometry(kLabelX, 5, tw, 22);
    resize(tw + kExtraWidth, kHeight);
}

KDToolbarButton::KDToolbarButton(const QImage& image, const QString& title, const QString& details, Action action,
                                 QWidget* parent)
    : QWidget(parent)
{
    m_label = new ui::Label(this);
    m_label->setFont(ui::Label::systemFont(14));
    m_detailsLabel = new ui::Label(this);
    m_detailsLabel->setFont(ui::Label::systemFont(10, false, true));
    m_detailsLabel->setTextColor(Qt::white);
    m_detailsLabel->setTextAlignment(Qt::AlignHCenter);
    m_detailsLabel->setAdjustsFontSizeToFitWidth(true);
    m_detailsLabel->setMinimumScaleFactor(0.85);
    setUp(image, title, std::move(action));
    m_detailsLabel->setText(details);
    // Both texts must be in place here, as the wider one decides the width.
    const int tw = labelsWidth();
    m_label->setGeometry(kLabelX, 2, tw, 16);
    m_detailsLabel->setGeometry(kLabelX, 18, tw, 12);
    setDetailsText(details);
    resize(tw + kExtraWidth, kHeight);
}

void KDToolbarButton::setUp(const QImage& image, const QString& title, Action action)
{
    m_action = std::move(action);
    m_imageView = new KDSimpleImageView(this);
    m_imageView->setImage(image, QString());
    m_imageView->setGeometry(kImageFrame);
    // Redrawn with every frame of a turning background below.
    m_imageView->setKeepsScaledCopy(true);
    m_label->setTextColor(kEnabledTitle);
    m_label->setText(title);

    m_tap = new ui::TapGestureRecognizer(this);
    m_tap->addTarget([this](ui::GestureRecognizer* recognizer) {
        // An empty action is allowed: the tap then does nothing, where calling an empty
        // std::function would throw.
        if (recognizer->state() == ui::GestureRecognizer::Recognized && m_action)
            m_action();
    });

    setAccessibleName(title);
    // The title names the action when the button shows the icon alone.
    setToolTip(title);
    setFocusPolicy(Qt::TabFocus);
    ui::followPointerForFocusRings();
}

void KDToolbarButton::keyPressEvent(QKeyEvent* event)
{
    // The Enter key of the number pad carries the keypad modifier; without masking it out, that
    // key would not count as unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        ui::setKeyboardInUse(true);
        // A key held down is accepted on each repeat but runs the action once, so the repeats do
        // not travel on to the parent.
        if (isEnabled() && m_action && !event->isAutoRepeat())
            m_action();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KDToolbarButton::focusInEvent(QFocusEvent* event)
{
    // Focus gained by a click or from code does not switch the keyboard mode on; moving with Tab
    // or Shift+Tab does.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        ui::setKeyboardInUse(true);
    QWidget::focusInEvent(event);
    update();
}

void KDToolbarButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void KDToolbarButton::paintEvent(QPaintEvent*)
{
    // The icon and the labels are child widgets that paint themselves, so the focus ring is all
    // there is to draw here.
    if (!ui::showsFocusRing(this))
        return;
    QPainter p(this);
    ui::drawFocusRing(p, this, QRectF(rect()));
}

ui::ImageView* KDToolbarButton::imageView() const
{
    return m_imageView;
}

QImage KDToolbarButton::image() const
{
    return m_imageView->image();
}

void KDToolbarButton::setImage(const QImage& image)
{
    m_imageView->setImage(image, QString());
}

void KDToolbarButton::setIcon(const QString& iconTemplate)
{
    m_imageView->setIcon(iconTemplate);
}

QString KDToolbarButton::detailsText() const
{
    return m_detailsLabel ? m_detailsLabel->text() : QString();
}

// On a button without a details line the text still reaches the accessible description and the
// tooltip. The width may change here, so the owner has to lay out its row again afterwards, as
// KDToolbar::updateRendererName() does.
void KDToolbarButton::setDetailsText(const QString& text)
{
    if (m_detailsLabel) {
        m_detailsLabel->setText(text);
        // A new name may need another width.
        if (m_showLabels)
            setNormalSize();
    }
    setAccessibleDescription(text);
    // Play On names its target on hover too.
    setToolTip(text.isEmpty() ? m_label->text() : m_label->text() + u' ' + text);
}

// QWidget::setEnabled() is not virtual and this method merely hides it. Called through a QWidget
// pointer, the base version would leave the recogniser, the title colour and the icon's opacity as
// they were.
void KDToolbarButton::setEnabled(bool enabled)
{
    // A disabled widget is reported as such to accessibility clients; the
    // recogniser watches events at the application level, so it is switched
    // off as well.
    QWidget::setEnabled(enabled);
    m_tap->setEnabled(enabled);
    m_label->setTextColor(enabled ? kEnabledTitle : kDisabledTitle);
    if (enabled) {
        m_imageView->setGraphicsEffect(nullptr);
    } else {
        // setGraphicsEffect() takes ownership and deletes the effect set before, so repeated calls
        // do not pile up; passing null removes the fading.
        auto* effect = new QGraphicsOpacityEffect(m_imageView);
        effect->setOpacity(kDisabledImageAlpha);
        m_imageView->setGraphicsEffect(effect);
    }
}

void KDToolbarButton::setShowLabels(bool show)
{
    m_showLabels = show;
    if (show)
        setNormalSize();
    else
        setSmallSize();
}

void KDToolbarButton::setSmallSize()
{
    setBoundsSize(kSmallWidth, kHeight);
    m_imageView->setGeometry(kImageFrame);
    m_label->hide();
    if (m_detailsLabel)
        m_detailsLabel->hide();
}

void KDToolbarButton::setNormalSize()
{
    // Measured on every call, so a text changed while the labels were hidden gets its right width
    // here.
    const int tw = labelsWidth();
    setBoundsSize(tw + kExtraWidth, kHeight);
    m_imageView->setGeometry(kImageFrame);
    if (m_detailsLabel) {
        m_label->setGeometry(kLabelX, 2, tw, 16);
        m_detailsLabel->setGeometry(kLabelX, 18, tw, 12);
        m_detailsLabel->show();
    } else {
        m_label->setGeometry(kLabelX, 5, tw, 22);
    }
    m_label->show();
}

int KDToolbarButton::titleWidth() const
{
    return measuredWidth(m_label->font(), m_label->text());
}

int KDToolbarButton::labelsWidth() const
{
    const int title = titleWidth();
    if (!m_detailsLabel)
        return title;
    // The limit applies to the details line alone: a title of 60 with details of 300 gives 160 and
    // a button 202 wide, while a title of 180 would keep its 180.
    const int details = std::min(measuredWidth(m_detailsLabel->font(), m_detailsLabel->text()), kMaxDetailsWidth);
    return std::max(title, details);
}

void KDToolbarButton::setBoundsSize(int width, int height)
{
    if (size() == QSize(width, height))
        return;
    const QRect old = geometry();
    // Shrinking from 105 to 32 at x = 16 moves the left edge to 16 + 36 = 52; growing back moves
    // it by -36 to 16 again, as the division rounds towards zero both ways.
    const int x = old.x() + (old.width() - width) / 2;
    const int y = old.y() + (old.height() - height) / 2;
    setGeometry(x, y, width, height);
}
