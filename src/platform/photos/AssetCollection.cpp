/*
 * Builds the value object of one album: the constructor moves its arguments into members that have
 * getters but no setters.
 */
#include "platform/photos/AssetCollection.h"

namespace photos {

AssetCollection::AssetCollection(QString localIdentifier, QString localizedTitle, AssetCollectionType type,
                                 AssetCollectionSubtype subtype, QString relativePath)
    : m_localIdentifier(std::move(localIdentifier))
    , m_localizedTitle(std::move(localizedTitle))
    , m_type(type)
    , m_subtype(subtype)
    , m_relativePath(std::move(relativePath))
{
}

} // namespace photos
