#pragma once

#include "platform/ui/CollectionView.h"

#include <QSizeF>
#include <QString>

#include <memory>

class KDCollectionViewCell;
class KDListViewElement;

class KDCollectionViewCellDelegate {
public:
    virtual ~KDCollectionViewCellDelegate() = default;
    virtual void collectionViewCellAccessoryButtonTapped(KDCollectionViewCell* cell) = 0;
};

// The base of every list cell: it turns the browser layout's attributes into
// one of four per-mode arrangements (icons, tiles, list, minimized) and takes
// the row, error, waiting and empty states that subclasses draw.
class KDCollectionViewCell : public ui::CollectionViewCell {
    Q_OBJECT
public:
    // Accessibility traits a cell reports beside its name and value.
    enum AccessibilityTrait { AccessibilityTraitNone = 0, AccessibilityTraitButton = 1 };

    explicit KDCollectionViewCell(QWidget* parent = nullptr);
    ~KDCollectionViewCell() override;

    // Not owned (the collection view that shows the cell).
    KDCollectionViewCellDelegate* delegate() const { return m_delegate; }
    void setDelegate(KDCollectionViewCellDelegate* delegate) { m_delegate = delegate; }

    // The view a popover or menu for this row points at.
    virtual QWidget* popoverView() const;

    // After the base behaviour, calls the per-mode arrangement for the
    // attributes' size (minimized first, then view mode 3, 2, 1).
    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;

    virtual void columnsView_applyLayoutWithSize(const QSizeF& size);
    virtual void tilesView_applyLayoutWithSize(const QSizeF& size);
    virtual void iconsView_applyLayoutWithSize(const QSizeF& size);
    virtual void minimizedView_applyLayoutWithSize(const QSizeF& size);

    virtual void setItem(const std::shared_ptr<KDListViewElement>& item, bool supported);
    // A null text shows the error without details.
    virtual void showError(const QString& errorText);
    virtual void showProgress();
    virtual void showEmpty();

    void accessoryButtonTapped();

    // Spoken beside the accessible name (the row's kind), and the traits.
    QString accessibilityValue() const { return m_accessibilityValue; }
    int accessibilityTraits() const { return m_accessibilityTraits; }

protected:
    void setAccessibilityValue(const QString& value);
    void setAccessibilityTraits(int traits) { m_accessibilityTraits = traits; }

private:
    KDCollectionViewCellDelegate* m_delegate = nullptr;
    QString m_accessibilityValue;
    int m_accessibilityTraits = AccessibilityTraitNone;
};
