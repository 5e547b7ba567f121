#pragma once

#include "browser/KDCommand.h"

// Every album of the music library.
class KDiTunesAlbumsCommand : public KDCommand {
public:
    KDiTunesAlbumsCommand();

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
