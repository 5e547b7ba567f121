#include "browser/KDPlainCollectionViewElement.h"

#include "browser/KDPlainCollectionViewHolder.h"

KDPlainCollectionViewElement::KDPlainCollectionViewElement(qint64 type)
    : m_type(type)
{
}

KDPlainCollectionViewElement::KDPlainCollectionViewElement(KDListViewElementPtr value)
    : m_type(TypeRow)
    , m_value(std::move(value))
{
}

const LocalizedSortKey& KDPlainCollectionViewElement::sortKey() const
{
    if (m_sortKey)
        return *m_sortKey;
    if (!m_value) {
        m_sortKey.emplace(QString());
        return *m_sortKey;
    }
    const QString name = m_value->name();
    const QString normalized = KDPlainCollectionViewHolder::normalizeName(name);
    // A key the row brought along for its own name is reused where it orders
    // the same as one made for the normalized name.
    const std::shared_ptr<const LocalizedSortKey>& carried = m_value->nameSortKey();
    if (carried && carried->text() == name)
        m_sortKey.emplace(carried->withLowerCaseText(normalized));
    else
        m_sortKey.emplace(normalized);
    return *m_sortKey;
}
