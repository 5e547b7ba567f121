#pragma once

#include "browser/KDCommand.h"

// The playlists of the music library.
class KDiTunesPlaylistsCommand : public KDCommand {
public:
    KDiTunesPlaylistsCommand();

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
