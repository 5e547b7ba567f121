/*
 * Declares a collection view that supplies its own content: one section with one item, whatever
 * state it is in. It also offers the hierarchy delegate and selection accessors of the template
 * protocol, which here only store and return values.
 */
#pragma once

#include "browser/KDCollectionViewLayout.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "platform/ui/CollectionView.h"

// What a plain list shows when it finished without rows: one full-size
// "Empty" cell with the warning icon. A column of the stack like every list.
class KDEmptyView : public ui::CollectionView,
                    public KDCollectionViewTemplateProtocol,
                    public ui::CollectionViewDataSource,
                    public ui::CollectionViewDelegate {
    Q_OBJECT
public:
    static QString cellReuseIdentifier(); // "Cell"

    explicit KDEmptyView(const QRectF& frame, QWidget* parent = nullptr);
    ~KDEmptyView() override;

    KDCollectionViewTemplateDelegate* hierarchyDelegate() const override { return m_hierarchyDelegate; }
    void setHierarchyDelegate(KDCollectionViewTemplateDelegate* delegate) override { m_hierarchyDelegate = delegate; }
    std::optional<ui::IndexPath> selected() const override { return m_selected; }
    void setSelected(std::optional<ui::IndexPath> selected) override { m_selected = selected; }

    // These constant counts mean that no reload can add or remove cells.
    int numberOfSectionsInCollectionView(ui::CollectionView*) override { return 1; }
    int numberOfItemsInSection(ui::CollectionView*, int) override { return 1; }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* collectionView,
                                                   const ui::IndexPath& indexPath) override;

private:
    // Borrowed: this class does not delete the delegate, and it is null until one is set.
    KDCollectionViewTemplateDelegate* m_hierarchyDelegate = nullptr;
    // Setting this changes the stored path only; nothing is redrawn or laid out by the setter.
    std::optional<ui::IndexPath> m_selected;
};
