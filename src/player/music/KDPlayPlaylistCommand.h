#pragma once

#include "browser/KDCommand.h"

// "Play" of a playlist row: loads the tapped row's playlist from Documents and
// plays it on the current playback target, from the first record or, under
// shuffle, from a random one. A playlist that loads no records starts nothing
// (logged). Main thread only.
class KDPlayPlaylistCommand : public KDCommand {
public:
    KDPlayPlaylistCommand(); // type 5, "Play"

    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;
};
