#pragma once
#include "platform/vlc/MediaReader.h"
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <memory>

struct libvlc_media_t;

namespace vlc {

// One engine media: an address (or a reader) plus the options it is opened
// with. Options are engine option names without the leading colon; a value of
// a null QString adds the bare option ("smb-force-v1").
class Media {
public:
    static std::shared_ptr<Media> mediaWithURL(const QUrl& url);
    // A media read through the project's own reader; `url` only names it.
    // An audio MP4 name ("m4a", "m4b", "m4r") is read with the engine's
    // libavformat demuxer (option "demux=avformat"): the engine's own MP4
    // demuxer hands all audio of a stream that can seek but not seek fast,
    // as every reader's is, to the decoder at once and reports the end of
    // its data, so the engine's time and position stop at their first step
    // (0.25 s) while the sound plays on.
    static std::shared_ptr<Media> mediaWithReader(const QUrl& url, MediaReaderFactory factory);
    ~Media();

    QUrl url() const;
    bool usesReader() const;
    // A read or seek of the reader failed since the media last started
    // playing, and no stop asked for it: the source was lost. (The engine
    // takes a failed read for the end of the media.)
    bool sourceFailed() const;
    // Why the reader could not open the source the last time the engine
    // asked, in words for the user; empty when it opened, when no reason is
    // known, or without a reader.
    QString failureReason() const;
    // After a play that failed: the source could be read (a reader opened
    // it and lost nothing of it, or the local file opens) and the engine
    // found neither a picture nor a sound in it. False for any other source.
    bool holdsNoMedia() const;

    void addOption(const QString& name, const QString& value = QString());
    void addOptions(const QMap<QString, QString>& options);
    // Every option added so far, in order, as "name" or "name=value" (the
    // texts given to the engine, without the leading colon).
    QStringList options() const;

    // Length in milliseconds once the engine knows it; 0 or less before.
    qint64 lengthMs() const;

    // Track information of the parsed or playing media, one map per
    // elementary stream: "type" ("audio", "video", "text", "unknown"), "id",
    // "language", "description", "codec"; video streams add "width",
    // "height", "sourceAspectRatioNum" and "sourceAspectRatioDen" (integers,
    // absent when the engine gives none).
    QList<QVariantMap> tracksInformation() const;

    libvlc_media_t* handle() const;

private:
    friend class MediaPlayer;
    Media();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vlc
