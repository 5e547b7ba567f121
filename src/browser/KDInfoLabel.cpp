/*
 * Draws a cell's title from a text label with an inline leading mark, plus a dots button that is
 * normally a sibling of the label. Setters store a value, rebuild the mark if it depends on that
 * value, then call layoutSubviews(), which measures the marked text and computes both frames. The
 * mark must therefore be current before layout runs. As the button is not a child,
 * placeDotsButton() has to repeat each move, show, hide and change of parent for it.
 */
#include "browser/KDInfoLabel.h"

#include "browser/KDSystemFont.h"
#include "browser/KNIconLabel.h"
#include "model/KDIconsManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Symbols.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>

namespace {

constexpr qreal kDotsSide = 30;
// Room under the fitted text for its shadow and for the glyphs that reach
// below the font's descent (the underscore): a frame of the fitted height
// alone cuts them off the last line.
constexpr qreal kInkBelow = 4;
constexpr int kLines = 2;

// The text's font in a view mode.
QFont fontForViewMode(int viewMode)
{
    return kdSystemFont(viewMode == 3 ? 14 : 16);
}

// An inline image for the mark, no taller than a line of `font`.
ui::AttributedString imageMark(const QImage& image, const QFont& font)
{
    ui::AttributedString mark;
    if (image.isNull())
        return mark;
    // Pixels become logical units: an image of 60 by 40 pixels at ratio 2 counts as 30 by 20.
    const qreal dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    QSizeF size(image.width() / dpr, image.height() / dpr);
    const qreal line = QFontMetricsF(font).height();
    // Only shrinks, keeping the proportions: 30 by 20 with a line height of 16 becomes 24 by 16.
    // Smaller images keep their size.
    if (size.height() > line && size.height() > 0)
        size = QSizeF(size.width() * line / size.height(), line);
    mark.appendAttachment(image, size);
    mark.append(QStringLiteral(" "));
    return mark;
}

} // namespace

QString KDInfoLabel::unsupportedMark()
{
    return QStringLiteral("nosign");
}

QString KDInfoLabel::progressImageName(int progress)
{
    // The upper bounds are inclusive: 4 still gives the 0 image, 36 the 25 image and 37 the 50
    // image. Only 100 and above give the full one, so 99 still reads as unfinished.
    if (progress < 0)
        return QString();
    if (progress <= 4)
        return QStringLiteral("vpProgress0.png");
    if (progress <= 36)
        return QStringLiteral("vpProgress25.png");
    if (progress <= 67)
        return QStringLiteral("vpProgress50.png");
    if (progress <= 99)
        return QStringLiteral("vpProgress75.png");
    return QStringLiteral("vpProgress100.png");
}

QImage KDInfoLabel::progressImage(const QString& imageName)
{
    QString name = imageName;
    // The icon path is built from the bare name, while progressImageName() answers with the
    // extension.
    if (name.endsWith(QLatin1String(".png")))
        name.chop(4);
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + name);
}

qreal KDInfoLabel::wholeTextHeight(const QString& text, qreal width, int viewMode)
{
    // Measured as the text label lays it out: the same font, alignment and line breaking.
    ui::Label measure;
    measure.setFont(fontForViewMode(viewMode));
    measure.setNumberOfLines(0);
    measure.setTextAlignment(viewMode == 1 ? Qt::AlignHCenter : Qt::AlignLeft);
    measure.setText(text);
    // The width is at least 1, as in layoutSubviews(), and the same room for ink is added as the
    // laid out frame gets in mode 1.
    return measure.sizeThatFits(QSizeF(std::max<qreal>(1, width), 0)).height() + kInkBelow;
}

KDInfoLabel::KDInfoLabel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_textLabel = new KNIconLabel(this);
    m_textLabel->setGeometry(rect());
    m_textLabel->setNumberOfLines(kLines);
    m_textLabel->setTextColor(Qt::white);
    m_textLabel->setShadowColor(Qt::black);
    m_textLabel->setShadowOffset(QPointF(1, 1));
    m_textLabel->setFont(kdSystemFont(16));
    m_textLabel->setTextAlignment(Qt::AlignHCenter);

    m_dotsButton = new ui::Button(this);
    m_dotsButton->resize(int(kDotsSide), int(kDotsSide));
    m_dotsButton->setImage(KDIconsManager::create(QStringLiteral("%ResourcesNamed%/General/Dots")));
    m_dotsButton->setShowsTouchWhenHighlighted(true);
    m_dotsButton->setShadowColor(Qt::black);
    m_dotsButton->setShadowOffset(QPointF(0, 0));
    m_dotsButton->setShadowRadius(2);
    m_dotsButton->setShadowOpacity(0.45);
    m_dotsButton->hide();
    m_dotsFrame = QRectF(0, 0, kDotsSide, kDotsSide);
    adoptDotsButton();
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDIconsManager::iconsSetChangedNotification(), nullptr,
        [this](const foundation::Notification&) { updateIcon(); }, this);
}

KDInfoLabel::~KDInfoLabel()
{
    // The observer captured this label, so it has to go first. The button pointer is a QPointer
    // and reads null if the parent has already destroyed the button.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // The button may live in the parent; it goes with the label.
    if (m_dotsButton && m_dotsButton->parentWidget() != this)
        delete m_dotsButton;
}

void KDInfoLabel::adoptDotsButton()
{
    if (!m_dotsButton)
        return;
    // Qt clips a child to its parent's bounds, so the button is hosted beside the label where
    // possible. A label without a parent holds it itself until it gets one.
    QWidget* host = parentWidget() ? parentWidget() : this;
    if (m_dotsButton->parentWidget() != host)
        m_dotsButton->setParent(host);
    // setParent() hides a widget, so visibility must be set again after the move.
    placeDotsButton();
}

bool KDInfoLabel::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        adoptDotsButton();
    return result;
}

void KDInfoLabel::placeDotsButton()
{
    if (!m_dotsButton)
        return;
    // m_dotsFrame is in label coordinates. With the label at (10, 20), a frame at (60, 5) lands at
    // (70, 25) in the parent.
    QRectF frame = m_dotsFrame;
    if (m_dotsButton->parentWidget() != this)
        frame.translate(pos());
    m_dotsButton->setGeometry(frame.toRect());
    // isHidden() tells whether the label itself was hidden, so a label whose window is not shown
    // yet still marks its button as visible.
    const bool visible = m_dotsShown && !isHidden();
    m_dotsButton->setVisible(visible);
    if (visible)
        m_dotsButton->raise();
}

void KDInfoLabel::setVisible(bool visible)
{
    // Hiding the label does not hide a sibling, so the button is updated by hand.
    QWidget::setVisible(visible);
    placeDotsButton();
}

void KDInfoLabel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeDotsButton();
}

void KDInfoLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// A row configured again mostly sets what the label shows already: the text
// is shaped again only when something changed, or when the label changed size
// since its last arrangement (a hidden label gets its resize event late).
bool KDInfoLabel::isArrangedAsIs() const
{
    // Before the first layout the stored size is (-1, -1), which no widget has, so the first
    // setter call is not skipped.
    return size() == m_laidOutSize;
}

void KDInfoLabel::setIcon(const QString& icon)
{
    if (icon == m_icon && isArrangedAsIs())
        return;
    m_icon = icon;
    updateMark();
    layoutSubviews();
}

void KDInfoLabel::setText(const QString& text)
{
    // QString treats null and empty as equal, so the null state is compared separately.
    if (text == m_text && text.isNull() == m_text.isNull() && isArrangedAsIs())
        return;
    m_text = text;
    updateMark();
    layoutSubviews();
}

void KDInfoLabel::setProgress(int progress)
{
    if (progress == m_progress && isArrangedAsIs())
        return;
    m_progress = progress;
    updateMark();
    layoutSubviews();
}

void KDInfoLabel::setUnsupported(bool unsupported)
{
    if (unsupported == m_unsupported && isArrangedAsIs())
        return;
    m_unsupported = unsupported;
    updateMark();
    layoutSubviews();
}

void KDInfoLabel::setViewMode(int viewMode)
{
    if (viewMode == m_viewMode && isArrangedAsIs()) {
        // The text can stay as it is, but the button's place and visibility are still brought up
        // to date.
        placeDotsButton();
        return;
    }
    m_viewMode = viewMode;
    layoutSubviews();
}

void KDInfoLabel::setShowsWholeText(bool whole)
{
    if (whole == m_showsWholeText && isArrangedAsIs())
        return;
    m_showsWholeText = whole;
    m_textLabel->setNumberOfLines(whole ? 0 : kLines);
    layoutSubviews();
}

void KDInfoLabel::showDotsButton(bool show)
{
    if (show == m_dotsShown && isArrangedAsIs()) {
        placeDotsButton();
        return;
    }
    m_dotsShown = show;
    placeDotsButton();
    layoutSubviews();
}

void KDInfoLabel::updateIcon()
{
    if (!m_icon.isEmpty()) {
        updateMark();
        layoutSubviews();
    }
}

void KDInfoLabel::updateMark()
{
    const QFont font = m_textLabel->font();
    // The first match wins: the sign, then the icon, then the progress. An unsupported row with an
    // icon and progress 50 shows only the sign; with none of them and a negative progress the mark
    // is removed.
    if (m_unsupported) {
        m_mark = unsupportedMark();
        m_textLabel->setIcon(imageMark(ui::Symbols::image(m_mark, {}, QFontMetricsF(font).ascent()), font));
    } else if (!m_icon.isEmpty()) {
        m_mark = m_icon;
        m_textLabel->setIcon(imageMark(KDIconsManager::create(m_icon), font));
    } else if (m_progress < 0) {
        m_mark = QString();
        m_textLabel->setIcon(std::nullopt);
    } else {
        m_mark = progressImageName(m_progress);
        m_textLabel->setIcon(imageMark(progressImage(m_mark), font));
    }
    m_textLabel->setText(m_text.isNull() ? QString(QLatin1String("")) : m_text);
}

void KDInfoLabel::setTextFrame(const QRect& frame)
{
    m_textLabel->setGeometry(frame);
    // A hidden label gets its resize event only when shown; lay out now.
    m_textLabel->layoutSubviews();
}

void KDInfoLabel::applyFont(const QFont& font)
{
    // An unchanged font skips the rebuild of the mark. Otherwise the font is set first, because
    // updateMark() reads it back from the text label.
    if (m_textLabel->font() == font)
        return;
    m_textLabel->setFont(font);
    updateMark(); // image marks are sized to the line height
}

bool KDInfoLabel::pointInside(const QPointF& point) const
{
    if (m_dotsShown && !isHidden() && m_dotsFrame.contains(point))
        return true;
    return QRectF(rect()).contains(point);
}

void KDInfoLabel::layoutSubviews()
{
    m_laidOutSize = size();
    const qreal W = width();
    const qreal H = height();
    switch (m_viewMode) {
    case 1: {
        m_textLabel->setTextAlignment(Qt::AlignHCenter);
        applyFont(fontForViewMode(1));
        if (!m_dotsShown) {
            const QSizeF t = m_textLabel->sizeThatFits(QSizeF(std::max<qreal>(1, W), H));
            setTextFrame(QRectF(W / 2 - t.width() / 2, 0, t.width(), t.height() + kInkBelow).toRect());
        } else {
            const QSizeF t = m_textLabel->sizeThatFits(QSizeF(std::max<qreal>(1, W - kDotsSide), H));
            // With room to spare, the text is centred and moved 7 to the left: W 200 and text 100
            // give x 43, with the button from 143 to 173. Otherwise text and button are centred as
            // one block: W 160 and text 130 give x 0, with the button from 130 to 160.
            const qreal x = t.width() + 45 <= W ? W / 2 - t.width() / 2 - 7 : W / 2 - (t.width() + kDotsSide) / 2;
            setTextFrame(QRectF(x, 0, t.width(), t.height() + kInkBelow).toRect());
            // The centre uses the measured height without the ink room, so the button lines up
            // with the text itself.
            const QPointF centre(x + t.width() + 15, t.height() / 2);
            m_dotsFrame = QRectF(centre.x() - kDotsSide / 2, centre.y() - kDotsSide / 2, kDotsSide, kDotsSide);
        }
        break;
    }
    case 2:
    case 3:
        m_textLabel->setTextAlignment(Qt::AlignLeft);
        applyFont(fontForViewMode(m_viewMode));
        if (!m_dotsShown) {
            setTextFrame(rect());
        } else {
            setTextFrame(QRectF(0, 0, std::max<qreal>(0, W - 25), H).toRect());
            // For W 200 the text ends at 175 and the button spans 175 to 205, reaching 5 past the
            // label's right edge.
            m_dotsFrame = QRectF(W - 10 - kDotsSide / 2, H / 2 - kDotsSide / 2, kDotsSide, kDotsSide);
        }
        break;
    default:
        // No arrangement of its own: the text label keeps following the label.
        setTextFrame(rect());
        break;
    }
    // Runs last, since the branches above may have just changed m_dotsFrame.
    placeDotsButton();
}
