/*
 * Plays a list in shuffled order by reordering it and handing the result to an ordinary video
 * command that it owns.
 */
#include "player/video/KDVideoPlayerShuffleCommand.h"

#include "platform/foundation/Localization.h"
#include "model/KDShuffledMediaItems.h"
#include "player/video/KDVideoPlayerCommand.h"

KDVideoPlayerShuffleCommand::KDVideoPlayerShuffleCommand()
    : m_videoPlayerCommand(std::make_shared<KDVideoPlayerCommand>())
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Shuffle"));
}

void KDVideoPlayerShuffleCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    // The tapped video heads the shuffled list, so playback starts at 0, not at `start`.
    m_videoPlayerCommand->playMediaArray(::shuffledMediaItems(start, array), 0);
}
