#include "sources/local/KDiTunesUtils.h"

#include "sources/local/KDiTunesVideosCommand.h"

KDCommandPtr KDiTunesUtils::browseCommandForPath(const QString&)
{
    return std::make_shared<KDiTunesVideosCommand>();
}
