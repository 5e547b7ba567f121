/*
 * Fills a server cell from a list element and places its parts for the current view mode.
 * setItem() and the layout calls of the view modes arrive separately, and both end in
 * layoutSubviews(), which shows or hides the parts and recomputes frames when its key has changed.
 * Minimizing bypasses that path: it hides everything but the image and blocks layoutSubviews()
 * until a view mode is applied again. Measured text sizes and badge pictures are kept in
 * process-wide caches without locks, so the cells belong on the main thread.
 */
#include "sources/network/KDServersCell.h"

#include "browser/KDCoverImageView.h"
#include "browser/KDListViewElement.h"
#include "browser/KDSystemFont.h"
#include "model/KDIconsManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

ui::Label* whiteLabel(QWidget* parent, const QPointF& shadowOffset, qreal fontSize, int lines)
{
    auto* label = new ui::Label(parent);
    label->setTextColor(Qt::white);
    label->setShadowColor(Qt::black);
    label->setShadowOffset(shadowOffset);
    label->setFont(kdSystemFont(fontSize));
    label->setNumberOfLines(lines);
    label->setLineBreakMode(ui::Label::LineBreakMode::TruncateTail);
    label->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// The badge pictures, drawn once per process: every rebuild of the list
// sets them again on each visible cell.
QImage badgeImage(const QString& name)
{
    static QHash<QString, QImage> cache;
    auto found = cache.constFind(name);
    if (found == cache.constEnd())
        found = cache.insert(name, KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + name));
    return *found;
}

// The size `label` needs for its text within `bounds`. Every rebuild of the
// list measures the same few texts again, in whichever cells they land, so
// the answers are kept (a bounded number of them).
QSizeF fittedSize(const ui::Label* label, const QSizeF& bounds)
{
    static QHash<QString, QSizeF> cache;
    const QFont font = label->font();
    // The key holds what the answer is taken to depend on: text, font, bounds and line limit. The
    // layouts must therefore set the font before they measure.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(label->text(), font.key())
                            .arg(bounds.width())
                            .arg(bounds.height())
                            .arg(label->numberOfLines());
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    // The whole cache is dropped once it holds more than 2048 answers, before the next is added,
    // so it peaks at 2049.
    if (cache.size() > 2048)
        cache.clear();
    return *cache.insert(key, label->sizeThatFits(bounds));
}

// Negative sizes, which narrow cells can produce in the layouts, become zero; the result is
// rounded to whole pixels.
QRect rectOf(qreal x, qreal y, qreal w, qreal h)
{
    return QRectF(x, y, std::max<qreal>(0, w), std::max<qreal>(0, h)).toRect();
}

} // namespace

KDServersCell::KDServersCell(QWidget* parent)
    : KDCollectionViewCell(parent)
{
    m_imageView = new KDCoverImageView(contentView());
    m_imageView->setGeometry(0, 0, 128, 128);
    m_textLabel = whiteLabel(contentView(), QPointF(1, 1), 16, 2);
    m_detailsImageView = new ui::ImageView(contentView());
    m_detailsImageView->setGeometry(0, 0, 20, 20);
    m_detailsLabel = whiteLabel(contentView(), QPointF(0.5, 0.5), 10, 1);
    m_dotsButton = new ui::Button(contentView());
    m_dotsButton->setGeometry(0, 0, 30, 30);
    m_dotsButton->setImage(KDIconsManager::create(QStringLiteral("%ResourcesNamed%/General/Dots")));
    m_dotsButton->setShowsTouchWhenHighlighted(true);
    m_dotsButton->setShadowColor(Qt::black);
    m_dotsButton->setShadowOffset(QPointF(0, 0));
    m_dotsButton->setShadowRadius(2);
    m_dotsButton->setShadowOpacity(0.45);
    m_dotsButton->hide();
    setAccessibilityTraits(AccessibilityTraitButton);
}

KDServersCell::~KDServersCell() = default;

// The match is case-sensitive and needs three characters: "SMB" followed by anything gives the SMB
// badge, "smb" or "SM" gives null.
QString KDServersCell::badgeNameForDetails(const QString& details)
{
    static const QList<std::pair<QString, QString>> badges {
        {QStringLiteral("DLN"), QStringLiteral("Servers/White/DLNA")},
        {QStringLiteral("Dro"), QStringLiteral("Servers/White/Dropbox")},
        {QStringLiteral("FTP"), QStringLiteral("Servers/White/FTP")},
        {QStringLiteral("Goo"), QStringLiteral("Servers/White/GoogleDrive")},
        {QStringLiteral("One"), QStringLiteral("Servers/White/OneDrive")},
        {QStringLiteral("SMB"), QStringLiteral("Servers/White/SMB")},
    };
    const QString prefix = details.left(3);
    for (const auto& [start, name] : badges) {
        if (prefix == start)
            return name;
    }
    return QString();
}


void KDServersCell::setItem(const std::shared_ptr<KDListViewElement>& item, bool)
{
    // A null item leaves the previous row's contents in place.
    if (!item)
        return;
    m_imageView->setCoverArt(item->coverArt(), item->icon());
    m_textLabel->setText(item->name());

    const QString details = item->details();
    if (!details.isEmpty()) {
        m_detailsLabel->setText(details);
        m_hasDetails = true;
        m_badgeName = badgeNameForDetails(details);
        m_detailsImageView->setImage(m_badgeName.isNull() ? QImage() : badgeImage(m_badgeName));
    } else {
        // The label and badge keep their old contents here; layoutSubviews() hides them because
        // m_hasDetails is false.
        m_badgeName = QString();
        m_hasDetails = false;
    }

    // Cells are filled repeatedly. Without dropping the earlier connection, one tap would call
    // accessoryButtonTapped() once for each item set so far.
    QObject::disconnect(m_dotsConnection);
    m_hasDots = !item->extraCommands().isEmpty();
    if (m_hasDots)
        m_dotsConnection =
            connect(m_dotsButton, &ui::Button::touchUpInside, this, [this] { accessoryButtonTapped(); });

    setAccessibleName(item->name());
    setAccessibilityValue(details.isEmpty() ? QString() : details);
    layoutSubviews();
}

QWidget* KDServersCell::popoverView() const
{
    return m_imageView;
}

// Leaves the minimized state before the layout, since layoutSubviews() returns at once while it is
// set. The size passed to the applyLayout methods is not used; frames come from contentView().
void KDServersCell::setMode(int viewMode)
{
    m_viewMode = viewMode;
    m_minimized = false;
    layoutSubviews();
}

void KDServersCell::iconsView_applyLayoutWithSize(const QSizeF&)
{
    setMode(1);
}

void KDServersCell::tilesView_applyLayoutWithSize(const QSizeF&)
{
    setMode(2);
}

void KDServersCell::columnsView_applyLayoutWithSize(const QSizeF&)
{
    setMode(3);
}

void KDServersCell::minimizedView_applyLayoutWithSize(const QSizeF& size)
{
    m_minimized = true;
    // A default key has view mode -1, which matches no real layout, so the next view mode
    // recomputes the frames even for the same row and size.
    m_laidOut = LayoutKey();
    for (QWidget* view : {static_cast<QWidget*>(m_textLabel), static_cast<QWidget*>(m_detailsLabel),
                          static_cast<QWidget*>(m_detailsImageView), static_cast<QWidget*>(m_dotsButton)})
        view->setVisible(false);
    // The image becomes the largest centred square: in 100 x 60 it is 60 wide and starts at (20,
    // 0).
    const int side = int(std::min(size.width(), size.height()));
    m_imageView->setGeometry(rectOf((size.width() - side) / 2, (size.height() - side) / 2, side, side));
}

void KDServersCell::resizeEvent(QResizeEvent* event)
{
    KDCollectionViewCell::resizeEvent(event);
    layoutSubviews();
}

void KDServersCell::layoutSubviews()
{
    // Resizing or filling a minimized cell must not bring the hidden parts back.
    if (m_minimized)
        return;
    m_textLabel->setVisible(true);
    m_detailsLabel->setVisible(m_hasDetails);
    m_detailsImageView->setVisible(m_hasDetails);
    m_dotsButton->setVisible(m_hasDots);
    // A rebuilt list hands the cells the same rows again: measuring the texts
    // again would give the same frames.
    const LayoutKey key {contentView()->size(), m_viewMode, m_textLabel->text(), m_detailsLabel->text(), m_hasDetails,
                         m_hasDots};
    if (key == m_laidOut)
        return;
    m_laidOut = key;
    // Tiles and list share one layout and differ in name font, details font and details height.
    // Mode 0, before any view mode is applied, places nothing.
    switch (m_viewMode) {
    case 1:
        layoutIcons();
        break;
    case 2:
        layoutHorizontal(16, 10, 15);
        break;
    case 3:
        layoutHorizontal(14, 9, 10);
        break;
    default:
        break;
    }
}

// Stacks a 128-pixel image, a name of at most 40 pixels in height and the details line, centred in
// the cell. Fonts are set first because the measurements depend on them.
void KDServersCell::layoutIcons()
{
    const QSizeF content = contentView()->size();
    const qreal w = content.width();
    const bool dots = m_hasDots;
    m_textLabel->setFont(kdSystemFont(16));
    m_textLabel->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_detailsLabel->setFont(kdSystemFont(11));
    m_detailsLabel->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_imageView->setGeometry(rectOf(w / 2 - 64, 9, 128, 128));
    const qreal nameTop = 9 + 128 + 5;

    QRectF name;
    if (!dots) {
        const QSizeF fits = fittedSize(m_textLabel, QSizeF(w - 20, 40));
        name = QRectF(10, nameTop, w - 20, std::min<qreal>(fits.height(), 40));
    } else {
        const QSizeF fits = fittedSize(m_textLabel, QSizeF(w - 50, 40));
        const qreal nameWidth = std::min(fits.width(), w - 50);
        // A short name stays near the centre, moved 7 to the left for the button; a long one is
        // centred together with its 30-wide button. In a cell 200 wide, a name of 100 starts at 43
        // and its button at 143, while a name of 150 starts at 10 and its button at 160.
        const qreal x = nameWidth + 45 > w - 20 ? w / 2 - (nameWidth + 30) / 2 : w / 2 - nameWidth / 2 - 7;
        name = QRectF(x, nameTop, nameWidth, std::min<qreal>(fits.height(), 40));
        m_dotsButton->setGeometry(rectOf(name.right() + 15 - 15, name.center().y() - 15, 30, 30));
    }
    m_textLabel->setGeometry(name.toRect());

    if (m_hasDetails) {
        const qreal available = std::floor(w - 40);
        const qreal detailsWidth = std::min(fittedSize(m_detailsLabel, QSizeF(available, 17)).width(), available);
        qreal x;
        // The 20 is the 17-pixel badge plus a gap of 3. Details wider than the name with its
        // button are centred in the cell, others under the name but no closer than 10 to the left
        // edge. At width 200 with a name from 43 to 143, details of 60 start at 53 and details of
        // 150 at 15.
        if (detailsWidth + 20 > name.width() + 30) {
            x = (w - detailsWidth - 20) / 2;
        } else {
            x = name.center().x() - (detailsWidth + 20) / 2;
            if (x < 10)
                x = 10;
        }
        const qreal y = name.bottom();
        m_detailsImageView->setGeometry(rectOf(x, y, 17, 17));
        m_detailsLabel->setGeometry(rectOf(x + 17 + 3, y, detailsWidth + 1, 17));
    }
}

// Puts the image at the left, the text beside it and the dots button at the right edge. With
// details, name and details are centred vertically as one block.
void KDServersCell::layoutHorizontal(int fontSize, int smallFontSize, int detailsHeight)
{
    const QSizeF content = contentView()->size();
    const qreal w = content.width();
    const qreal h = content.height();
    const bool dots = m_hasDots;
    m_textLabel->setFont(kdSystemFont(fontSize));
    m_textLabel->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_detailsLabel->setFont(kdSystemFont(smallFontSize));
    m_detailsLabel->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    const int side = std::max(0, int(h - 10));
    m_imageView->setGeometry(side > 0 ? QRect(5, 5, side, side) : QRect());
    const qreal x = side + 10;
    // Keeps the name clear of the right edge or the button. In a cell 300 x 60 the image side is
    // 50 and the text starts at 60; with dots the name is 210 wide and ends at 270, where the
    // button begins, and without them it is 235 wide and ends at 295.
    const qreal nameWidth = w - side - (dots ? 40 : 15);
    if (dots)
        m_dotsButton->setGeometry(rectOf(w - 15 - 15, h / 2 - 15, 30, 30));

    if (!m_hasDetails) {
        m_textLabel->setGeometry(rectOf(x, 0, nameWidth, h));
        return;
    }
    const qreal fitted = fittedSize(m_textLabel, QSizeF(nameWidth, h - detailsHeight)).height();
    // The name gets no more height than the details leave. For height 60, details height 15 and a
    // fitted name of 19 without dots, the block of 34 starts at 11, the name frame is 21 high and
    // the details begin at 32.
    const qreal nameHeight = std::min(fitted, h - detailsHeight) + (dots ? 3 : 0);
    const qreal top = (h - (nameHeight + detailsHeight)) / 2 - 2;
    m_textLabel->setGeometry(rectOf(x, top, nameWidth, nameHeight + 2));
    const qreal detailsTop = top + nameHeight + 2;
    m_detailsImageView->setGeometry(rectOf(x, detailsTop, detailsHeight, detailsHeight));
    m_detailsLabel->setGeometry(rectOf(x + detailsHeight + 3, detailsTop, nameWidth - detailsHeight - 3, detailsHeight));
}
