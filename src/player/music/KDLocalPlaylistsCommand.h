#pragma once

#include "browser/KDCommand.h"

// Opens the list of the application's music playlists: the playlist files
// (".m3u8", ".m3u") lying directly in Documents, followed on disk.
class KDLocalPlaylistsCommand : public KDCommand {
public:
    KDLocalPlaylistsCommand(); // type 0, "Open"

    // A KDPlainCollectionViewHolder over a new KDLocalPlaylistsLoader.
    QWidget* controllerWithFrame(const QRectF& frame) override;
};
