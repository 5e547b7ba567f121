/*
 * Wraps one engine media made from an address, a local path or a MediaReader, and gives out its
 * options, length and tracks. For a reader the engine drives four callbacks: openReader makes the
 * reader and lists it, readReader and seekReader forward to it, and closeReader delists and frees
 * it. They share a ReaderContext with the Media: its mutex guards the list of open readers and the
 * failure reason, while its flags record an abort, a successful open and a lost source.
 * holdsNoMedia weighs those flags against the tracks the engine found.
 */
#include "platform/vlc/Media.h"

#include "platform/foundation/FileSystemPaths.h"
#include "platform/vlc/Instance.h"
#include "platform/vlc/MediaPrivate.h"

#include <algorithm>
#include <cstdint>
#include <vlc/vlc.h>

#include <fcntl.h>
#include <unistd.h>

namespace vlc {

// One open of a reader-backed media: the reader and the context it is listed in.
struct OpenReader {
    // Not owned: the context belongs to the Media and must outlive each open listed in it.
    ReaderContext* context = nullptr;
    std::unique_ptr<MediaReader> reader;
    std::atomic<bool> aborted{false}; // set before the reader is told
};

namespace {

int openReader(void* opaque, void** datap, uint64_t* sizep)
{
    auto* context = static_cast<ReaderContext*>(opaque);
    *datap = nullptr;
    *sizep = UINT64_MAX;
    if (context->aborting || !context->factory)
        return -1;
    // Owned here until the open succeeds, so a failing path frees it; on success it is released to
    // the engine as the callbacks' opaque pointer, and closeReader deletes it.
    auto open = std::make_unique<OpenReader>();
    open->context = context;
    open->reader = context->factory();
    if (!open->reader)
        return -1;
    {
        std::lock_guard<std::mutex> locker(context->mutex);
        // Listed before the reader opens, so that abortAll can reach one that is blocked in
        // open().
        context->open.push_back(open.get());
    }
    // A length left at 0 is passed on as UINT64_MAX, which tells the engine the size is unknown.
    quint64 size = 0;
    // Checked again because an abort may have walked the list just before this open joined it; the
    // reader is then closed without having been opened.
    const bool opened = !context->aborting && open->reader->open(&size);
    if (!opened) {
        {
            std::lock_guard<std::mutex> locker(context->mutex);
            context->open.remove(open.get());
            // A failure brought on by an abort says nothing about the source, so its reason is not
            // kept.
            if (!open->aborted && !context->aborting)
                context->failureReason = open->reader->failureReason();
        }
        open->reader->close();
        return -1;
    }
    {
        std::lock_guard<std::mutex> locker(context->mutex);
        // A media may be opened more than once; a success drops the reason an earlier attempt
        // left.
        context->failureReason.clear();
    }
    context->opened = true;
    *sizep = size > 0 ? size : UINT64_MAX;
    *datap = open.release();
    return 0;
}

// A failure that no abort explains: the engine takes any failed read for the
// end of the media, so the context remembers it.
void noteFailure(OpenReader* open)
{
    if (!open->aborted && !open->context->aborting)
        open->context->sourceFailed = true;
}

ssize_t readReader(void* opaque, unsigned char* buffer, size_t length)
{
    auto* open = static_cast<OpenReader*>(opaque);
    const qint64 count = open->reader->read(reinterpret_cast<char*>(buffer), qint64(length));
    if (count < 0)
        noteFailure(open);
    // A count of 0 passes through as the end of the stream; negative counts become the engine's
    // error value, -1.
    return count < 0 ? -1 : ssize_t(count);
}

int seekReader(void* opaque, uint64_t offset)
{
    auto* open = static_cast<OpenReader*>(opaque);
    if (open->reader->seek(offset))
        return 0;
    noteFailure(open);
    return -1;
}

void closeReader(void* opaque)
{
    auto* open = static_cast<OpenReader*>(opaque);
    if (!open)
        return;
    {
        // Delisted under the lock before it is closed and deleted, so abortAll cannot meet a freed
        // reader.
        std::lock_guard<std::mutex> locker(open->context->mutex);
        open->context->open.remove(open);
    }
    open->reader->close();
    delete open;
}

QString trackType(libvlc_track_type_t type)
{
    switch (type) {
    case libvlc_track_audio:
        return QStringLiteral("audio");
    case libvlc_track_video:
        return QStringLiteral("video");
    case libvlc_track_text:
        return QStringLiteral("text");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

void ReaderContext::abortAll()
{
    // Set before the lock is taken: an open listed too late for the loop below then sees the flag
    // before it starts reading. The lock is held across each abort(), which keeps closeReader from
    // freeing a reader in the middle of the call.
    aborting = true;
    std::lock_guard<std::mutex> locker(mutex);
    for (OpenReader* each : open) {
        each->aborted = true;
        each->reader->abort();
    }
}

Media::Media() : d(std::make_unique<Private>()) {}

Media::~Media()
{
    // Runs before the members go, so this reference is given up while the ReaderContext still
    // exists.
    if (d->media)
        libvlc_media_release(d->media);
}

std::shared_ptr<Media> Media::mediaWithURL(const QUrl& url)
{
    // Returned even when the engine could not start; handle() is then null.
    std::shared_ptr<Media> media(new Media);
    media->d->url = url;
    if (libvlc_instance_t* instance = Instance::shared()) {
        // A local file is handed over by its exact bytes: its name need not
        // be valid UTF-8, which the engine's own address decoding may refuse.
        if (url.isLocalFile())
            media->d->media = libvlc_media_new_path(instance, foundation::fileSystemPath(url).constData());
        else
            media->d->media = libvlc_media_new_location(instance, url.toEncoded().constData());
    }
    return media;
}

std::shared_ptr<Media> Media::mediaWithReader(const QUrl& url, MediaReaderFactory factory)
{
    std::shared_ptr<Media> media(new Media);
    media->d->url = url;
    media->d->readers = std::make_unique<ReaderContext>();
    media->d->readers->factory = std::move(factory);
    if (libvlc_instance_t* instance = Instance::shared())
        media->d->media = libvlc_media_new_callbacks(instance, openReader, readReader, seekReader, closeReader,
                                                     media->d->readers.get());
    static const QStringList audioMp4{QStringLiteral("m4a"), QStringLiteral("m4b"), QStringLiteral("m4r")};
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Matches the extension in any case: "Song.M4A" gets ":demux=avformat", while a bare ".m4a"
    // has its dot at 0 and does not.
    if (dot > 0 && audioMp4.contains(name.mid(dot + 1).toLower()))
        media->addOption(QStringLiteral("demux"), QStringLiteral("avformat"));
    return media;
}

QUrl Media::url() const
{
    return d->url;
}

bool Media::usesReader() const
{
    return d->readers != nullptr;
}

bool Media::sourceFailed() const
{
    // Set by failed reads and seeks; an open that fails shows in failureReason() instead.
    return d->readers && d->readers->sourceFailed;
}

bool Media::holdsNoMedia() const
{
    bool read = false;
    if (d->readers) {
        // A source lost while the engine read it may have cut it short.
        read = d->readers->opened && !d->readers->sourceFailed;
    } else if (d->url.isLocalFile()) {
        // Opened just to learn whether the file can be read: an unreadable file must not pass for
        // one without media.
        const int fd = ::open(foundation::fileSystemPath(d->url).constData(), O_RDONLY | O_CLOEXEC);
        read = fd >= 0;
        if (read)
            ::close(fd);
    }
    if (!read)
        return false;
    const QList<QVariantMap> tracks = tracksInformation();
    // Also true for an empty track list, so the answer means something only once the engine has
    // examined the media.
    return std::none_of(tracks.begin(), tracks.end(), [](const QVariantMap& track) {
        const QString type = track.value(QStringLiteral("type")).toString();
        return type == QLatin1String("audio") || type == QLatin1String("video");
    });
}

QString Media::failureReason() const
{
    if (!d->readers)
        return QString();
    std::lock_guard<std::mutex> locker(d->readers->mutex);
    return d->readers->failureReason;
}

void Media::addOption(const QString& name, const QString& value)
{
    // A null value gives a bare "name", an empty one gives "name=". The text is recorded without
    // the leading colon the engine is given, and even when there is no engine media.
    const QString text = value.isNull() ? name : name + QLatin1Char('=') + value;
    d->options << text;
    if (d->media)
        libvlc_media_add_option(d->media, (QLatin1Char(':') + text).toUtf8().constData());
}

void Media::addOptions(const QMap<QString, QString>& options)
{
    // A null value becomes an empty one here, so each entry of the map is written as "name=value"
    // and not as a bare switch.
    for (auto it = options.constBegin(); it != options.constEnd(); ++it)
        addOption(it.key(), it.value().isNull() ? QStringLiteral("") : it.value());
}

QStringList Media::options() const
{
    return d->options;
}

qint64 Media::lengthMs() const
{
    return d->media ? qint64(libvlc_media_get_duration(d->media)) : -1;
}

QList<QVariantMap> Media::tracksInformation() const
{
    QList<QVariantMap> result;
    if (!d->media)
        return result;
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(d->media, &tracks);
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t* track = tracks[i];
        QVariantMap info;
        info.insert(QStringLiteral("type"), trackType(track->i_type));
        info.insert(QStringLiteral("id"), track->i_id);
        if (track->psz_language)
            info.insert(QStringLiteral("language"), QString::fromUtf8(track->psz_language));
        if (track->psz_description)
            info.insert(QStringLiteral("description"), QString::fromUtf8(track->psz_description));
        char fourcc[5] = {0, 0, 0, 0, 0};
        // The code holds its first character in the lowest byte: 0x34363268 gives 0x68, 0x32,
        // 0x36, 0x34, which reads "h264". Trimming drops the padding of shorter codes.
        for (int b = 0; b < 4; ++b)
            fourcc[b] = char((track->i_codec >> (8 * b)) & 0xFF);
        info.insert(QStringLiteral("codec"), QString::fromLatin1(fourcc).trimmed());
        if (track->i_type == libvlc_track_video && track->video) {
            info.insert(QStringLiteral("width"), int(track->video->i_width));
            info.insert(QStringLiteral("height"), int(track->video->i_height));
            // Both keys are left out unless both parts are positive, so a caller never divides by
            // zero.
            if (track->video->i_sar_num > 0 && track->video->i_sar_den > 0) {
                info.insert(QStringLiteral("sourceAspectRatioNum"), int(track->video->i_sar_num));
                info.insert(QStringLiteral("sourceAspectRatioDen"), int(track->video->i_sar_den));
            }
        }
        result << info;
    }
    // The strings were copied into the maps above, so nothing returned points into the engine's
    // array.
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    return result;
}

libvlc_media_t* Media::handle() const
{
    // Borrowed: no reference is added, so a caller that keeps it beyond this object must retain
    // it.
    return d->media;
}

} // namespace vlc
