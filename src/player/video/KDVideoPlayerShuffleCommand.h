#pragma once
#include "browser/KDCommand.h"

#include <QList>

class KDVideoPlayerCommand;

// "Shuffle" of video rows: the tapped video first, then the rest of the list
// in random order, played by a plain video command.
class KDVideoPlayerShuffleCommand : public KDCommand {
public:
    KDVideoPlayerShuffleCommand(); // type 5, "Shuffle"

    std::shared_ptr<KDVideoPlayerCommand> videoPlayerCommand() const { return m_videoPlayerCommand; }

    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;

    // The record at `index` first, the others after it in uniformly random
    // order; an index outside the list shuffles the whole list.
    static QList<KDMediaInfoPtr> shuffledMediaItems(qsizetype index, const QList<KDMediaInfoPtr>& array);

private:
    std::shared_ptr<KDVideoPlayerCommand> m_videoPlayerCommand;
};
