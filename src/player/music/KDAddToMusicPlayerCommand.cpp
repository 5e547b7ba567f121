/*
 * Hands records to the music player for the current playback target, either the whole list or,
 * with m_addOne set, just the one at the given index.
 */
#include "player/music/KDAddToMusicPlayerCommand.h"

#include "browser/KDPlaybackTargets.h"
#include "platform/foundation/Localization.h"
#include "player/music/KDMusicPlayerUtils.h"

KDAddToMusicPlayerCommand::KDAddToMusicPlayerCommand()
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Add All To Playback Queue"));
}

std::shared_ptr<KDAddToMusicPlayerCommand> KDAddToMusicPlayerCommand::addOneCommand()
{
    auto command = std::make_shared<KDAddToMusicPlayerCommand>();
    command->setAddOne(true);
    return command;
}

void KDAddToMusicPlayerCommand::setAddOne(bool addOne)
{
    m_addOne = addOne;
    setName(foundation::localized(addOne ? "Add To Playback Queue" : "Add All To Playback Queue"));
}

void KDAddToMusicPlayerCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    const KDPlaybackTargets::TargetPtr renderer = KDPlaybackTargets::checkedCurrentTarget();
    if (!renderer)
        return;
    QList<KDMediaInfoPtr> list = array;
    if (m_addOne) {
        // The index counts only in this mode. With 3 records, a start of -1 or 3 queues nothing,
        // while adding all ignores start.
        if (start < 0 || start >= array.size())
            return;
        list = {array.at(start)};
    }
    KDMusicPlayerUtils::shared().addToRenderer(renderer, list);
}
