#pragma once

#include "browser/KDCollectionViewCell.h"
#include "platform/ui/AttributedString.h"

#include <QFont>

class KDSimpleImageView;
namespace ui {
class Label;
}

// The hint cell of the empty Favorites screen: an icon over the title "No
// Favorites" and how to add favourites, the title in a larger font than the
// hint. Laid out only by the per-mode calls.
class KDEmptyFavoritesCell : public KDCollectionViewCell {
    Q_OBJECT
public:
    explicit KDEmptyFavoritesCell(QWidget* parent = nullptr);

    KDSimpleImageView* image() const { return m_image; }
    ui::Label* title() const { return m_title; }
    ui::AttributedString text() const { return m_text; }

    // Only the icon follows the row.
    void setItem(const std::shared_ptr<KDListViewElement>& item, bool supported) override;

    void columnsView_applyLayoutWithSize(const QSizeF& size) override;
    void tilesView_applyLayoutWithSize(const QSizeF& size) override;
    void iconsView_applyLayoutWithSize(const QSizeF& size) override;

    // The title and its line break in `textFont`, the rest in
    // `smallTextFont`; icon and text placed as in the default empty cell.
    void layoutForSize(const QSizeF& size, int imageSize, const QFont& textFont, const QFont& smallTextFont);

private:
    KDSimpleImageView* m_image = nullptr;
    ui::Label* m_title = nullptr;
    ui::AttributedString m_text;
    int m_titleLength = 0;
};
