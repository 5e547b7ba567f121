#pragma once

#include "browser/KDCommand.h"

// The podcasts of the music library.
class KDiTunesPodcastsCommand : public KDCommand {
public:
    KDiTunesPodcastsCommand();

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
