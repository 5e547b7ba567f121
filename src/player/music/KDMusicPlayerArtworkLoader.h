#pragma once

#include "model/KNURL.h"

#include <QImage>
#include <QString>

#include <memory>

class KDMediaInfo;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// The cover picture of one music record, fetched once, right after creation:
// through the record's thumbnail URL object when it has one, else from its
// cover file. When the picture is ready (or known to be missing) the loader
// posts "musicPlayerArtworkLoadCompleted" with itself as object, exactly
// once; listeners compare that object with the loader they hold. A loader
// released before its URL fetch completes posts nothing.
//
// A cover file is read at once, on the creating thread, and the notification
// is posted before initWithMedia() returns. A thumbnail object may answer
// with a picture, or with a local file in the program's temporary folder (its
// own download, read before its completion returns); an http or https
// address that it gives instead is read through the network with a time
// limit. No other address is read: a file elsewhere on this computer stays
// unread. Pictures are decoded off the main thread, under the pixel cap of
// platform/image. `image` is set and the notification posted on the main
// thread; it holds no more pixels than a window of the program can show
// (reducedForDisplay with largestShownSide), at the size in points of the
// whole picture.
//
// Main thread.
class KDMusicPlayerArtworkLoader : public std::enable_shared_from_this<KDMusicPlayerArtworkLoader> {
public:
    // Time limit of a fallback read, and the most bytes it takes.
    static constexpr int kFallbackTimeoutMs = 15000;
    static constexpr qint64 kFallbackMaxBytes = 32LL * 1024 * 1024;

    // None for no record and for a record with neither an albumArtURL nor an
    // albumArtFile.
    static std::shared_ptr<KDMusicPlayerArtworkLoader> initWithMedia(const KDMediaInfoPtr& media);

    // Whether `media` has the same artwork: the same thumbnail URL string for
    // a loader of a URL object, the same cover path for a loader of a file.
    bool isEqualToMediaArtwork(const KDMediaInfoPtr& media) const;

    KNThumbnailURLPtr albumArtURL() const { return m_albumArtURL; }
    QString albumArtFile() const { return m_albumArtFile; }
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    bool loading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }

    // "musicPlayerArtworkLoadCompleted".
    static QString artworkLoadCompletedNotification();

    // The picture is shown at most over a whole window (the blurred
    // background fills the music screen): the longest side, in device
    // pixels, of any screen or shown window of the program; 0 without a GUI.
    static int largestShownSide();
    // `picture` with its shorter side reduced to `side` pixels when it is
    // longer (proportions kept), at a device pixel ratio that keeps its size
    // in points: it looks the same wherever it fills at most `side` pixels.
    // Unchanged when it is not longer, or `side` is 0.
    static QImage reducedForDisplay(const QImage& picture, int side);

private:
    KDMusicPlayerArtworkLoader() = default;
    void fetch();
    void finishWithImage(const QImage& image);

    KNThumbnailURLPtr m_albumArtURL;
    QString m_albumArtFile;
    QImage m_image;
    bool m_loading = false;
};
