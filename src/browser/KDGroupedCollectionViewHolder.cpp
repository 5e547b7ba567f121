/*
 * Passes messages between the column stack and the inner grouped list. Questions from the list go
 * up to the holder's own delegate with the holder as the sender, and a selection set by the stack
 * goes down to the list. The list keeps the selection; the holder stores only an accessibility
 * flag derived from the last value set.
 */
#include "browser/KDGroupedCollectionViewHolder.h"

#include "browser/KDGroupedCollectionView.h"

#include <QAccessible>
#include <QResizeEvent>

KDGroupedCollectionViewHolder::KDGroupedCollectionViewHolder(const QRectF& frame, KDGroupedLoaderPtr loader,
                                                             QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame.toRect());
    // The inner frame starts at (0, 0) because a child is placed in the holder's coordinates,
    // whatever the origin of the given frame.
    m_collectionView = new KDGroupedCollectionView(QRectF(QPointF(0, 0), frame.size()), std::move(loader), this);
    m_collectionView->setHierarchyDelegate(this);
}

KDGroupedCollectionViewHolder::~KDGroupedCollectionViewHolder()
{
    // The inner view may still ask during its own destruction.
    if (m_collectionView)
        m_collectionView->setHierarchyDelegate(nullptr);
}

bool KDGroupedCollectionViewHolder::collectionShouldLoadCommand(KDCollectionViewTemplateProtocol*)
{
    // Without a delegate the answer is false.
    return m_hierarchyDelegate && m_hierarchyDelegate->collectionShouldLoadCommand(this);
}

void KDGroupedCollectionViewHolder::collectionPushNextController(KDColumnProvider provider, const QString& name,
                                                                 std::optional<ui::IndexPath> selected)
{
    if (m_hierarchyDelegate)
        m_hierarchyDelegate->collectionPushNextController(std::move(provider), name, selected);
}

std::optional<ui::IndexPath> KDGroupedCollectionViewHolder::selected() const
{
    return m_collectionView->selected();
}

void KDGroupedCollectionViewHolder::setSelected(std::optional<ui::IndexPath> selected)
{
    m_collectionView->setSelected(selected);
    // A shrunk column reads as one "Back" button.
    m_isAccessibilityElement = selected.has_value();
    // A null name removes "Back" once the selection is cleared.
    setAccessibleName(m_isAccessibilityElement ? tr("Back") : QString());
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void KDGroupedCollectionViewHolder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_collectionView->setGeometry(rect());
}
