#pragma once

#include "browser/KDCommand.h"

// Every video of the Photos library.
class KDiPhotosVideosCommand : public KDCommand {
public:
    KDiPhotosVideosCommand();

    // A plain list over a KDiPhotosVideosLoader.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
