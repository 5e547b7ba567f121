#pragma once

#include "model/KNURL.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

// One cover or thumbnail of a list row: where it comes from (a thumbnail-URL
// object or a local image file holding the item's album art), its loading
// state, and the small PNG file in the temporary folder that is finally shown.
// Lives on the main thread; `state` changes there and is observable through
// the "state" property and its notify signal. A descriptor owns `file` and
// deletes it when it goes away.
class KNCoverArt : public QObject, public std::enable_shared_from_this<KNCoverArt> {
    Q_OBJECT
    Q_PROPERTY(int state READ state NOTIFY stateChanged)

public:
    enum State { StateNotLoaded = 0, StateLoaded = 1, StateFailed = 2, StateLoading = 3 };

    // Covers are reduced so that their longer side is at most this many pixels.
    static constexpr int kMaxSide = 256;

    // A descriptor fetching from `url`; nullptr for a null url.
    static std::shared_ptr<KNCoverArt> coverWithUrl(const KNThumbnailURLPtr& url);
    static std::shared_ptr<KNCoverArt> coverWithUrl(const KNThumbnailURLPtr& url, const QString& miniIcon);
    // A descriptor reading the local image file `path` (its albumArtFile);
    // nullptr for a null or empty path.
    static std::shared_ptr<KNCoverArt> coverWithPath(const QString& path);

    ~KNCoverArt() override;

    int state() const { return m_state; }
    KNThumbnailURLPtr url() const { return m_url; }
    QString file() const { return m_file; }
    QString miniIcon() const { return m_miniIcon; }
    void setMiniIcon(const QString& miniIcon) { m_miniIcon = miniIcon; }
    QString albumArtFile() const { return m_albumArtFile; }

    // Starts loading when the cover is not loaded (or its file has gone) and
    // returns at once. Main thread only.
    void load();

    // Finishes a load with a delivered file (moved away or reduced) or image,
    // on the delivering thread; `file` and `state` change on the main thread.
    // Nothing happens for a descriptor that no longer exists.
    static void processResult(const std::weak_ptr<KNCoverArt>& cover, const QString& path, const QImage& image);

    // The picture at `path` as a PNG of at most kMaxSide pixels in the
    // temporary folder; a picture already within kMaxSide is moved there as it
    // is. Null when it cannot be read or written. For delivered files that
    // are the receiver's to take.
    static QString resizeAndMoveImageAtPath(const QString& path);
    // As resizeAndMoveImageAtPath(), but a small picture is copied: the source
    // stays where it is (files that others own and read).
    static QString resizeAndCopyImageAtPath(const QString& path);
    // `image` as a PNG of at most kMaxSide pixels in the temporary folder;
    // null for a null image or when writing fails.
    static QString resizeAndSaveImage(const QImage& image);

signals:
    void stateChanged(int state);

private:
    enum class SmallSource { Move, Copy };

    KNCoverArt(const KNThumbnailURLPtr& url, const QString& miniIcon, const QString& albumArtFile);
    void setState(int state);
    static QString resizeImageAtPath(const QString& path, SmallSource small);
    static void finish(const std::weak_ptr<KNCoverArt>& cover, const QString& path, const QImage& image,
                       SmallSource small);

    int m_state = StateNotLoaded;
    KNThumbnailURLPtr m_url;
    QString m_file;
    QString m_miniIcon;
    QString m_albumArtFile;
};

using KNCoverArtPtr = std::shared_ptr<KNCoverArt>;
