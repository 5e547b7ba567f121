#pragma once

#include "browser/KDCommand.h"

// The movies and home videos of the music library.
class KDiTunesMoviesCommand : public KDCommand {
public:
    KDiTunesMoviesCommand();

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
