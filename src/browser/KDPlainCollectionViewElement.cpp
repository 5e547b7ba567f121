#include "browser/KDPlainCollectionViewElement.h"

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
        m_sortKey.emplace(m_value ? m_value->name().trimmed().toLower() : QString());
    return *m_sortKey;
}
