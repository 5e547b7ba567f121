/*
 * Checks raw type values and decides when two server rows stand for the same thing.
 */
#include "sources/network/KDServerListViewElement.h"

std::optional<KDServerListViewElement::ElementType> KDServerListViewElement::elementTypeFromRawValue(qint64 rawValue)
{
    // The cases run without gaps from 0 to openNetworkStream, so a range check is enough: 11
    // converts, 12 and -1 give none. A case added after the last must become the new bound.
    if (rawValue < 0 || rawValue > qint64(ElementType::openNetworkStream))
        return std::nullopt;
    return ElementType(rawValue);
}

bool KDServerListViewElement::isEqual(const KDListViewElement& other) const
{
    const auto* row = dynamic_cast<const KDServerListViewElement*>(&other);
    if (!row)
        return false;
    if (m_elementType == ElementType::undefined || row->m_elementType == ElementType::undefined)
        return this == row;
    if (m_elementType != row->m_elementType)
        return false;
    // A typed row without an id equals nothing, not even itself.
    if (m_elementId.isNull() || row->m_elementId.isNull())
        return false;
    return m_elementId == row->m_elementId;
}
