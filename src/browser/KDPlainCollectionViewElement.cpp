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
    if (!m_sortKey)
        m_sortKey.emplace(m_value ? KDPlainCollectionViewHolder::normalizeName(m_value->name()) : QString());
    return *m_sortKey;
}
