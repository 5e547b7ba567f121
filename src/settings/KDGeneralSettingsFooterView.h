#pragma once

#include "platform/ui/CollectionView.h"

namespace ui {
class Label;
}

// The footer under the last section of the root settings screen: one
// right-aligned grey line ("<name> v<version>").
class KDGeneralSettingsFooterView : public ui::CollectionReusableView {
    Q_OBJECT
public:
    explicit KDGeneralSettingsFooterView(QWidget* parent = nullptr);

    // Created on first use.
    ui::Label* label();

    // x 15, y 0, width less 30, height 40.
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::Label* m_label = nullptr;
};
