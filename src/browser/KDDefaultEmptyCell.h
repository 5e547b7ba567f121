#pragma once

#include "browser/KDCollectionViewCell.h"

#include <QFont>

class KDSimpleImageView;
namespace ui {
class Label;
}

// Per-mode sizes of the big empty-state cells: the icon side and the scale
// of the title fonts. Icons: 128 and 1. Tiles and list, with m the smaller
// side of the cell truncated: at 400 or more 128 and 1; below, the icon
// shrinks to 0.7 + 0.3 * (m - 200) / 200 of 128 and the fonts to
// 0.6 + 0.4 * (m - 200) / 200 (single precision), never below 0 (icon side)
// or a usable font size.
struct KDEmptyCellMetrics {
    int side = 128;
    float fontFactor = 1.0f;

    static KDEmptyCellMetrics forSize(const QSizeF& size);
};

// The big centred icon-and-title cell of an empty list.
class KDDefaultEmptyCell : public KDCollectionViewCell {
    Q_OBJECT
public:
    explicit KDDefaultEmptyCell(QWidget* parent = nullptr);

    KDSimpleImageView* image() const { return m_image; }
    ui::Label* title() const { return m_title; }

    void setItem(const std::shared_ptr<KDListViewElement>& item, bool supported) override;

    void columnsView_applyLayoutWithSize(const QSizeF& size) override;
    void tilesView_applyLayoutWithSize(const QSizeF& size) override;
    void iconsView_applyLayoutWithSize(const QSizeF& size) override;

    // Places icon (side `imageSize`) and title (in `textFont`) as one block
    // centred in `size`, about 5 points apart.
    void layoutForSize(const QSizeF& size, int imageSize, const QFont& textFont);
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KDSimpleImageView* m_image = nullptr;
    ui::Label* m_title = nullptr;
};

// Places an empty-state icon and title as one centred block (shared by the
// empty cells).
void kdPlaceEmptyStateViews(QWidget* image, ui::Label* title, const QSizeF& size, int imageSize);
