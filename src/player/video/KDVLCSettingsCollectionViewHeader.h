#pragma once

#include "platform/ui/CollectionView.h"

namespace ui {
class Label;
}

// Section header of the settings grid: a grey footnote-sized label 20 points
// in from both sides and 10 above the bottom.
class KDVLCSettingsCollectionViewHeader : public ui::CollectionReusableView {
    Q_OBJECT
public:
    explicit KDVLCSettingsCollectionViewHeader(QWidget* parent = nullptr);

    ui::Label* label() const { return m_label; }
    // Shows the title upper-cased.
    void setTitle(const QString& title);

    // 25 points scaled to the text size, plus 20.
    static qreal headerHeight();
    // A length scaled by the text size: the application font's size against
    // the size it had when first asked (the default text size).
    static qreal scaledMetric(qreal value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ui::Label* m_label = nullptr;
};
