#pragma once

#include "platform/ui/CollectionView.h"
#include "settings/KDGridSettingsViewControllerCell.h"

namespace ui {
class ImageView;
}

// A cell of the application-icon grid: the icon with rounded corners,
// centred, over a grey rounded selection frame shown for the selected
// element.
class KDAppIconSettingsCell : public ui::CollectionViewCell, public KDGridSettingsViewControllerCell {
    Q_OBJECT
public:
    explicit KDAppIconSettingsCell(QWidget* parent = nullptr);

    // Created on first use: the frame behind everything, and the icon.
    QWidget* selectedView();
    ui::ImageView* imageView();
    // Corner radius last given to each (floor(0.22 x side)).
    qreal selectedViewCornerRadius() const { return m_selectedRadius; }
    qreal imageViewCornerRadius() const { return m_imageRadius; }

    void configure(const KDSettingsListElementPtr& element) override;
    // The icon floor(0.7 m) square and the frame floor(0.9 m) square, both
    // centred, m being the smaller side of the cell.
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_selectedView = nullptr;
    ui::ImageView* m_imageView = nullptr;
    qreal m_selectedRadius = 0;
    qreal m_imageRadius = 0;
};
