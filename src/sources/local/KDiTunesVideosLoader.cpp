#include "sources/local/KDiTunesVideosLoader.h"

#include "platform/foundation/Localization.h"
#include "platform/library/MediaLibrary.h"
#include "sources/local/KDiTunesMoviesCommand.h"
#include "sources/local/KDiTunesTVShowsCommand.h"
#include "sources/local/KDiTunesUtils.h"

void KDiTunesVideosLoader::start()
{
    // Opening a root brings the index up to date with the folders; the
    // lists below it show the library as it was then.
    library::MediaLibrary::shared()->scan();
    const QList<KDListViewElementPtr> rows{
        KDiTunesUtils::folderElement(foundation::localized("Movies"), QStringLiteral("Movies"),
                                     KDCommand::command<KDiTunesMoviesCommand>()),
        KDiTunesUtils::folderElement(foundation::localized("TV Shows"), QStringLiteral("TVShows"),
                                     KDCommand::command<KDiTunesTVShowsCommand>()),
    };
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
