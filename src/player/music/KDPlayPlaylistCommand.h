#pragma once

#include "browser/KDCommand.h"

#include <QString>

// "Play" of a playlist row. Reading the playlist's entries is not available
// yet: the request is logged and its playlist name kept as lastPlaylist()
// (tests read it), nothing plays.
class KDPlayPlaylistCommand : public KDCommand {
public:
    KDPlayPlaylistCommand(); // type 5, "Play"

    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;

    // The file name of the last playlist asked to play; null before.
    static QString lastPlaylist();
    static void resetLastPlaylist();
};
