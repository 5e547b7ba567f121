#pragma once

#include "browser/KDCommand.h"

#include <QList>
#include <QUrl>

// The play command of picture rows.
class KDImagePlayerCommand : public KDCommand {
public:
    KDImagePlayerCommand();

    // Opens the picture viewer over local files, in order.
    static void playImagesInPlaceWithUrls(const QList<QUrl>& urls);
};
