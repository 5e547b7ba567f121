#include "player/music/KDLocalPlaylistsCommand.h"

#include "platform/foundation/Localization.h"

KDLocalPlaylistsCommand::KDLocalPlaylistsCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}
