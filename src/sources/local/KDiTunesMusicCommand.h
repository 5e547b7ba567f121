#pragma once

#include "browser/KDCommand.h"

// The music library's root: Songs, Artists, Albums, Playlists, Podcasts.
class KDiTunesMusicCommand : public KDCommand {
public:
    KDiTunesMusicCommand();

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
