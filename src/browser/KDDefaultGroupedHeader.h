/*
 * Declares the title header for grouped lists, whose three child views share one layout routine
 * that runs again on resize and whenever layout attributes arrive.
 */
#pragma once

#include "browser/KDCollectionViewHeader.h"

class KDSimpleImageView;
namespace ui {
class Label;
}

// A plain icon-and-title header for grouped lists (details are not shown).
class KDDefaultGroupedHeader : public KDCollectionViewHeader {
    Q_OBJECT
public:
    explicit KDDefaultGroupedHeader(QWidget* parent = nullptr);

    KDHeaderBackgroundView* backgroundMask() const { return m_background; }
    KDSimpleImageView* icon() const { return m_icon; }
    ui::Label* label() const { return m_label; }

    void setText(const QString& text, const QString& details, const QString& icon) override;
    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // These views are created in the constructor with the header as their parent; the accessors
    // lend the pointers and pass on no ownership.
    KDHeaderBackgroundView* m_background = nullptr;
    KDSimpleImageView* m_icon = nullptr;
    ui::Label* m_label = nullptr;
};
