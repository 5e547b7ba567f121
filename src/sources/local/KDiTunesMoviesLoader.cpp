/*
 * Queries the shared library once for movies and home videos together and turns each result into a
 * video row filed under the path "Movies".
 */
#include "sources/local/KDiTunesMoviesLoader.h"

#include "platform/library/MediaLibrary.h"
#include "sources/local/KDiTunesUtils.h"

void KDiTunesMoviesLoader::start()
{
    QList<KDListViewElementPtr> rows;
    const auto movies = library::MediaLibrary::shared()->items(
        {{library::ItemProperty::MediaType, library::MediaTypeMovie | library::MediaTypeHomeVideo}});
    for (const library::MediaItemPtr& item : movies)
        rows.append(KDiTunesUtils::videoElement(*item, item->title, QStringLiteral("Movies")));
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
