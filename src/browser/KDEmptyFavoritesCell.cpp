/*
 * Shows an icon with a title and a hint held in one attributed string. The constructor assembles
 * the text and remembers where the title part ends; the per-mode layout calls then choose the icon
 * side and two fonts and pass them to layoutForSize(), which styles the two parts and places the
 * views. The list mode uses the tiles layout unchanged.
 */
#include "browser/KDEmptyFavoritesCell.h"

#include "browser/KDDefaultEmptyCell.h"
#include "browser/KDListViewElement.h"
#include "browser/KDSimpleImageView.h"
#include "browser/KDSystemFont.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Label.h"

namespace {

constexpr qreal kTextFontSize = 25;
constexpr qreal kSmallTextFontSize = 22;

} // namespace

KDEmptyFavoritesCell::KDEmptyFavoritesCell(QWidget* parent)
    : KDCollectionViewCell(parent)
{
    setBackgroundView(nullptr);
    setSelectedBackgroundView(nullptr);
    m_image = new KDSimpleImageView(contentView());
    m_image->setGeometry(0, 0, 128, 128);
    m_title = new ui::Label(contentView());
    m_title->setGeometry(0, 0, 128, 100);
    m_title->setTextAlignment(Qt::AlignHCenter);
    m_title->setTextColor(Qt::white);
    m_title->setShadowColor(Qt::black);
    m_title->setShadowOffset(QPointF(1, 1));
    m_title->setFont(kdSystemFont(kTextFontSize));
    m_title->setNumberOfLines(10);
    m_title->setLineBreakMode(ui::Label::LineBreakMode::WordWrap);

    const QString title = foundation::localized("No Favorites");
    const QString hint = foundation::localized(
        "To add a folder or a file to Favorites use \"right-click\" on it and select \"Add to Favorites\" option");
    QString format = foundation::localized("%@\n\n%@");
    // The format is localized too, so either placeholder may be absent; a missing one is skipped
    // and its text is left out.
    const qsizetype first = format.indexOf(QLatin1String("%@"));
    if (first >= 0)
        format.replace(first, 2, title);
    // The search resumes after the inserted title, so a placeholder inside the title itself would
    // not be replaced by the hint.
    const qsizetype second = format.indexOf(QLatin1String("%@"), first >= 0 ? first + title.size() : 0);
    if (second >= 0)
        format.replace(second, 2, hint);
    m_text = ui::AttributedString(format);
    // The extra 1 takes in the line break after the title: "No Favorites" has 12 characters, so
    // the large font covers 13. The count starts at the beginning of the text and so relies on the
    // format opening with the title.
    m_titleLength = int(title.size()) + 1;
    m_title->setAttributedText(m_text);
    setAccessibleName(format);
}

void KDEmptyFavoritesCell::setItem(const std::shared_ptr<KDListViewElement>& item, bool)
{
    // A null item leaves the current icon in place.
    if (item)
        m_image->setIcon(item->icon());
}

void KDEmptyFavoritesCell::layoutForSize(const QSizeF& size, int imageSize, const QFont& textFont,
                                         const QFont& smallTextFont)
{
    m_text.setFont(0, m_titleLength, textFont);
    // The second range begins exactly where the first ends, so together they cover the whole text,
    // and the restyled string is then given to the label again.
    m_text.setFont(m_titleLength, m_text.length() - m_titleLength, smallTextFont);
    m_title->setAttributedText(m_text);
    kdPlaceEmptyStateViews(m_image, m_title, size, imageSize);
}

void KDEmptyFavoritesCell::iconsView_applyLayoutWithSize(const QSizeF& size)
{
    layoutForSize(size, 128, kdSystemFont(kTextFontSize), kdSystemFont(kSmallTextFontSize, true));
}

void KDEmptyFavoritesCell::tilesView_applyLayoutWithSize(const QSizeF& size)
{
    // One set of metrics supplies both the icon side and the font factor, so picture and text
    // scale together with the cell.
    const KDEmptyCellMetrics metrics = KDEmptyCellMetrics::forSize(size);
    layoutForSize(size, metrics.side, kdSystemFont(kTextFontSize * metrics.fontFactor),
                  kdSystemFont(kSmallTextFontSize * metrics.fontFactor, true));
}

void KDEmptyFavoritesCell::columnsView_applyLayoutWithSize(const QSizeF& size)
{
    tilesView_applyLayoutWithSize(size);
}
