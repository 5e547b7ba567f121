#pragma once

#include "model/KNURL.h"

#include <QString>

// Downloads the picture at `link` (an http or https address a cloud service
// gave for a thumbnail) through KNHTTPThumbnailURL, holding that object until
// it has answered. Without a link, or with one that is not http(s), the
// completion runs at once with no file and no image; otherwise it runs where
// KNHTTPThumbnailURL delivers. Start on the main thread.
void downloadCloudThumbnail(const QString& link, KNThumbnailURL::ThumbnailCompletion completion);
