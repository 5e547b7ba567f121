/*
 * Turns the filters into library predicates, runs one query and makes a song row of each item
 * found.
 */
#include "sources/local/KDiTunesSongsLoader.h"

#include "platform/library/MediaLibrary.h"

void KDiTunesSongsLoader::start()
{
    QList<library::ItemPredicate> predicates;
    // Music only, unless the filters name a kind of their own.
    if (!m_filters.contains(library::ItemProperty::MediaType))
        predicates.append({library::ItemProperty::MediaType, library::MediaTypeMusic});
    // The map holds one value per property, so no property is asked for twice.
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
        predicates.append({it.key(), it.value()});

    QList<KDListViewElementPtr> rows;
    for (const library::MediaItemPtr& item : library::MediaLibrary::shared()->items(predicates))
        rows.append(KDiTunesUtils::songElement(*item, m_path));
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
