#pragma once

#include "platform/ui/CollectionView.h"
#include "player/video/KDVLCSettingsCollectionViewController.h"

namespace ui {
class ImageView;
class Label;
}

// A tile of the settings grid: a rounded, shadowed background with an icon and
// a caption, either the icon above the caption (vertical) or both filling the
// tile (overlay). A selected tile has a bold caption and a light blue background.
class KDVLCSettingsCollectionViewCell : public ui::CollectionViewCell {
    Q_OBJECT
public:
    using CellModel = KDVLCSettingsCollectionViewController::CellModel;

    explicit KDVLCSettingsCollectionViewCell(QWidget* parent = nullptr);

    ui::Label* label() const { return m_label; }
    ui::ImageView* imageView() const { return m_imageView; }
    QWidget* shadowBackground() const { return m_shadowBackground; }
    CellModel::Layout activeLayout() const { return m_layout; }
    bool isTileSelected() const { return m_selected; }

    void configure(const CellModel& model);
    // Places background, icon and caption for the active layout.
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_shadowBackground = nullptr;
    ui::ImageView* m_imageView = nullptr;
    ui::Label* m_label = nullptr;
    CellModel::Layout m_layout = CellModel::Layout::vertical;
    bool m_selected = false;
};
