#pragma once

#include "browser/KDCollectionViewCell.h"

class KDSimpleImageView;
namespace ui {
class Label;
}

// A home-menu tile: the entry's icon above its name. The same arrangement
// serves the icons, tiles and list modes; shrunk, only the icon shows.
class KDMenuCell : public KDCollectionViewCell {
    Q_OBJECT
public:
    explicit KDMenuCell(QWidget* parent = nullptr);
    ~KDMenuCell() override;

    KDSimpleImageView* image() const { return m_image; }
    ui::Label* label() const { return m_label; }

    // Shows the row's name and icon (the support flag does not matter here).
    void setItem(const std::shared_ptr<KDListViewElement>& item, bool supported) override;
    QWidget* popoverView() const override;

    // The icon as large as the tile allows (at most 128 points, less in
    // tiles between 128 and 200 points wide), the name below it in a font
    // that follows the label's height. Sides never go below zero.
    void applyLayoutWithSize(const QSizeF& size);

    void columnsView_applyLayoutWithSize(const QSizeF& size) override;
    void tilesView_applyLayoutWithSize(const QSizeF& size) override;
    void iconsView_applyLayoutWithSize(const QSizeF& size) override;
    // The icon alone, 10 points inside the tile, centred; the name hidden.
    void minimizedView_applyLayoutWithSize(const QSizeF& size) override;

private:
    KDSimpleImageView* m_image = nullptr;
    ui::Label* m_label = nullptr;
};
