#pragma once

#include "browser/KDCommand.h"

// The music library's video root: Movies, TV Shows.
class KDiTunesVideosCommand : public KDCommand {
public:
    KDiTunesVideosCommand();

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
