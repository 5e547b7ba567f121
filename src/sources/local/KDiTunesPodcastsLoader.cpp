/*
 * Lists the podcasts as folders, each named and illustrated by its representative item and opening
 * a filtered song list.
 */
#include "sources/local/KDiTunesPodcastsLoader.h"

#include "platform/library/MediaLibrary.h"
#include "sources/local/KDiTunesSongsCommand.h"
#include "sources/local/KDiTunesUtils.h"

void KDiTunesPodcastsLoader::start()
{
    QList<KDListViewElementPtr> rows;
    const auto podcasts = library::MediaLibrary::shared()->collections(
        library::Grouping::Podcast, {{library::ItemProperty::MediaType, library::MediaTypePodcast}});
    for (const library::MediaItemCollection& podcast : podcasts) {
        // A collection without the podcast bit is left out, even though the query above already
        // asks for podcasts.
        if (!(podcast.mediaTypes & library::MediaTypePodcast))
            continue;
        const library::MediaItem& item = *podcast.representativeItem;
        const QString path = QStringLiteral("Music/Songs/Podcast-%1").arg(item.podcastPersistentID);
        // The media type has to be named here: without it KDiTunesSongsLoader would add its own
        // music-only condition to the query.
        const KDiTunesFilters filters{{library::ItemProperty::PodcastPersistentID, podcast.persistentID},
                                      {library::ItemProperty::MediaType, library::MediaTypePodcast}};
        rows.append(KDiTunesUtils::folderElement(item.podcastTitle, path,
                                                 KDiTunesSongsCommand::commandWithFilters(filters, path, false),
                                                 item.persistentID));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
