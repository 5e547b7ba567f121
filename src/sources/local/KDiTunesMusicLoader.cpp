/*
 * Builds the menu of folder rows that lead into the music library. start() rescans the library,
 * pairs a localized name with a virtual path and a browse command for each row, and then reports
 * the result as done.
 */
#include "sources/local/KDiTunesMusicLoader.h"

#include "platform/foundation/Localization.h"
#include "platform/library/MediaLibrary.h"
#include "sources/local/KDiTunesAlbumsCommand.h"
#include "sources/local/KDiTunesArtistsCommand.h"
#include "sources/local/KDiTunesPlaylistsCommand.h"
#include "sources/local/KDiTunesPodcastsCommand.h"
#include "sources/local/KDiTunesSongsCommand.h"
#include "sources/local/KDiTunesUtils.h"

KDiTunesMusicLoader::KDiTunesMusicLoader()
{
    // A sort would break up the fixed order of the menu rows.
    setAllowSorting(false);
}

void KDiTunesMusicLoader::start()
{
    // Opening a root brings the index up to date with the folders; the
    // lists below it show the library as it was then.
    library::MediaLibrary::shared()->scan();
    // Only the names are localized. The paths stay in English because
    // KDiTunesUtils::browseCommandForPath compares them literally when it turns a path back into a
    // command.
    const QList<KDListViewElementPtr> rows{
        KDiTunesUtils::folderElement(foundation::localized("Songs"), QStringLiteral("Music/Songs"),
                                     KDCommand::command<KDiTunesSongsCommand>()),
        KDiTunesUtils::folderElement(foundation::localized("Artists"), QStringLiteral("Music/Artists"),
                                     KDCommand::command<KDiTunesArtistsCommand>()),
        KDiTunesUtils::folderElement(foundation::localized("Albums"), QStringLiteral("Music/Albums"),
                                     KDCommand::command<KDiTunesAlbumsCommand>()),
        KDiTunesUtils::folderElement(foundation::localized("Playlists"), QStringLiteral("Music/Playlists"),
                                     KDCommand::command<KDiTunesPlaylistsCommand>()),
        KDiTunesUtils::folderElement(foundation::localized("Podcasts"), QStringLiteral("Music/Podcasts"),
                                     KDCommand::command<KDiTunesPodcastsCommand>()),
    };
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
