#pragma once

#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>

class QImage;

namespace library {

// Media type bits of a library item.
enum MediaType : quint32 {
    MediaTypeMusic = 1,
    MediaTypePodcast = 2,
    MediaTypeMovie = 256,
    MediaTypeTVShow = 512,
    MediaTypeMusicVideo = 2048,
    MediaTypeHomeVideo = 8192,
    MediaTypeAnyVideo = MediaTypeMovie | MediaTypeTVShow | MediaTypeMusicVideo | MediaTypeHomeVideo,
};

// One file of the music library as the index knows it.
class MediaItem {
public:
    quint64 persistentID = 0;   // stable for the same file, never 0
    quint32 mediaType = 0;      // MediaType bits
    QString title;              // the title tag, else the file's name without extension
    QString artist;
    QString albumTitle;
    int albumTrackNumber = 0;
    double playbackDuration = 0; // seconds
    bool hasArtwork = false;     // the file carries an attached picture
    QString filePath;            // absolute path of the file
    quint64 artistPersistentID = 0;
    quint64 albumPersistentID = 0;   // for a TV episode: its show
    quint64 podcastPersistentID = 0; // 0 unless a podcast episode
    QString podcastTitle;
    bool readable = true;            // the file can be opened for reading

    bool isVideo() const { return (mediaType & MediaTypeAnyVideo) != 0; }

    // The library's own address of the item: "ipod-library://item/item.<ext>?id=<id>";
    // empty when the file cannot be read.
    QUrl assetURL() const;
    QUrl fileURL() const { return QUrl::fromLocalFile(filePath); }

    // The attached picture drawn to fit `size` (aspect kept); null when the
    // file has none or it cannot be decoded.
    QImage artworkImage(const QSize& size) const;
};

using MediaItemPtr = std::shared_ptr<MediaItem>;

// The persistent id an asset address names, 0 when it names none.
quint64 persistentIDFromAssetURL(const QUrl& assetURL);

} // namespace library
