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

private:
    std::shared_ptr<KDVideoPlayerCommand> m_videoPlayerCommand;
};
