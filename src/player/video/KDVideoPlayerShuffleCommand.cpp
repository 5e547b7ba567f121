#include "player/video/KDVideoPlayerShuffleCommand.h"

#include "platform/foundation/Localization.h"
#include "player/video/KDVideoPlayerCommand.h"

#include <QRandomGenerator>

KDVideoPlayerShuffleCommand::KDVideoPlayerShuffleCommand()
    : m_videoPlayerCommand(std::make_shared<KDVideoPlayerCommand>())
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Shuffle"));
}

void KDVideoPlayerShuffleCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    m_videoPlayerCommand->playMediaArray(shuffledMediaItems(start, array), 0);
}

QList<KDMediaInfoPtr> KDVideoPlayerShuffleCommand::shuffledMediaItems(qsizetype index,
                                                                      const QList<KDMediaInfoPtr>& array)
{
    QList<KDMediaInfoPtr> rest = array;
    KDMediaInfoPtr first;
    if (index >= 0 && index < array.size())
        first = rest.takeAt(index);
    // Fisher-Yates over the system's random source.
    QRandomGenerator* random = QRandomGenerator::system();
    for (qsizetype i = rest.size() - 1; i > 0; --i)
        rest.swapItemsAt(i, qsizetype(random->bounded(quint64(i + 1))));
    if (first)
        rest.prepend(first);
    return rest;
}
