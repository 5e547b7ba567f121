#pragma once

#include "platform/ui/CollectionView.h"
#include "settings/KDGridSettingsViewControllerCell.h"

namespace ui {
class ImageView;
class Label;
}

// A cell of the background grid: the element's picture, or, for an element
// with a name, only the name as an italic caption on a dark label.
class KDBackgroundSettingsCell : public ui::CollectionViewCell, public KDGridSettingsViewControllerCell {
    Q_OBJECT
public:
    explicit KDBackgroundSettingsCell(QWidget* parent = nullptr);

    // Both fill the content view and are created on first use.
    ui::ImageView* imageView();
    ui::Label* label();

    void configure(const KDSettingsListElementPtr& element) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::ImageView* m_imageView = nullptr;
    ui::Label* m_label = nullptr;
};
