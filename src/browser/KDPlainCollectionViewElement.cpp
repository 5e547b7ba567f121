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
