#include "sources/local/KDiTunesVideosLoader.h"

#include "platform/foundation/Localization.h"
#include "sources/local/KDiTunesMoviesCommand.h"
#include "sources/local/KDiTunesTVShowsCommand.h"
#include "sources/local/KDiTunesUtils.h"

void KDiTunesVideosLoader::start()
{
    const QList<KDListViewElementPtr> rows{
        KDiTunesUtils::folderElement(foundation::localized("Movies"), QStringLiteral("Movies"),
                                     KDCommand::command<KDiTunesMoviesCommand>()),
        KDiTunesUtils::folderElement(foundation::localized("TV Shows"), QStringLiteral("TVShows"),
                                     KDCommand::command<KDiTunesTVShowsCommand>()),
    };
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
