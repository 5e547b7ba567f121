// FFmpeg behind the tag reader: built as its own shared library and opened
// by the program on first use (see platform/library/TagReaderModule.h).
#include "platform/library/TagReaderModule.h"

#include <QDebug>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace {

// An opened container, closed when it goes out of scope.
class Container {
public:
    // Leaves get() null when the file cannot be opened or recognised; users check that instead of
    // an exception.
    explicit Container(const QString& path)
    {
        AVDictionary* options = nullptr;
        // A playlist-like file (HLS, concat) must not reach the network or
        // other protocols: only plain files are read.
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // The prefix makes FFmpeg take the rest as a file name. Without it a relative name such as
        // "a:b.mp3" could be read as protocol "a".
        const QByteArray url = "file:" + path.toUtf8();
        if (avformat_open_input(&m_ctx, url.constData(), nullptr, &options) < 0)
            m_ctx = nullptr;
        // avformat_open_input() leaves the options it did not use in the dictionary, so it is
        // freed on success and failure alike.
        av_dict_free(&options);
    }
    ~Container()
    {
        if (m_ctx)
            avformat_close_input(&m_ctx);
    }
    // A copy would close the same context twice.
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    AVFormatContext* get() const { return m_ctx; }

private:
    AVFormatContext* m_ctx = nullptr;
};

// Gives the trimmed value, from the container first and then from the first stream that has the
// key. Flags of 0 match without regard to case, so "TITLE" is found as "title". An entry that
// exists but is empty still ends the search.
QString tag(const AVFormatContext* ctx, const char* key)
{
    if (const AVDictionaryEntry* e = av_dict_get(ctx->metadata, key, nullptr, 0))
        return QString::fromUtf8(e->value).trimmed();
    // Some containers (Ogg, FLAC in Matroska) keep tags on the stream.
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (const AVDictionaryEntry* e = av_dict_get(ctx->streams[i]->metadata, key, nullptr, 0))
            return QString::fromUtf8(e->value).trimmed();
    }
    return {};
}

bool isAttachedPicture(const AVStream* st)
{
    return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->attached_pic.size > 0;
}

// Gives no value for a file that cannot be opened or probed, or has neither audio nor real video.
// Missing tags are left empty and do not make it fail.
std::optional<library::FileTags> readFileTags(const QString& path)
{
    Container c(path);
    AVFormatContext* ctx = c.get();
    if (!ctx) {
        qDebug() << "[MediaLibrary] not a media file:" << path;
        return std::nullopt;
    }
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        qDebug() << "[MediaLibrary] no stream information:" << path;
        return std::nullopt;
    }

    library::FileTags tags;
    bool hasAudio = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        // FFmpeg presents cover art as a video stream, so this test comes before the video one;
        // otherwise a song with a cover would count as a video.
        if (isAttachedPicture(st))
            tags.hasArtwork = true;
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            tags.hasVideo = true;
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            hasAudio = true;
    }
    if (!hasAudio && !tags.hasVideo)
        return std::nullopt;

    tags.title = tag(ctx, "title");
    tags.artist = tag(ctx, "artist");
    tags.album = tag(ctx, "album");
    // "3" or "3/12": the number before any slash.
    const QString track = tag(ctx, "track");
    // "3/12" gives 3; text that is no number gives 0, and a negative number is raised to 0.
    tags.track = qMax(0, track.section(u'/', 0, 0).trimmed().toInt());
    // FFmpeg counts in units of 1/1000000 s, so 183500000 becomes 183.5 seconds. An unknown
    // duration keeps the default of FileTags.
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        tags.duration = double(ctx->duration) / AV_TIME_BASE;
    return tags;
}

QByteArray readAttachedPicture(const QString& path)
{
    Container c(path);
    AVFormatContext* ctx = c.get();
    if (!ctx)
        return {};
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        // The constructor copies the bytes, which is needed because the Container frees the
        // picture on return. The first picture wins.
        if (isAttachedPicture(st))
            return QByteArray(reinterpret_cast<const char*>(st->attached_pic.data), st->attached_pic.size);
    }
    return {};
}

// --- Container tags, read directly or through callbacks ---

constexpr int kInputBufferSize = 51200;

// Unlike tag(), this matches the case of the key exactly, looks only at the container and trims
// nothing. A missing entry gives no value, while an empty entry gives an empty array.
std::optional<QByteArray> rawTag(const AVFormatContext* ctx, const char* key)
{
    if (const AVDictionaryEntry* e = av_dict_get(ctx->metadata, key, nullptr, AV_DICT_MATCH_CASE))
        return QByteArray(e->value);
    return std::nullopt;
}

// The container's own tags of an opened and probed context.
library::ContainerTags containerTags(const AVFormatContext* ctx)
{
    library::ContainerTags tags;
    if (ctx->duration != AV_NOPTS_VALUE)
        tags.durationMicroseconds = ctx->duration;
    tags.title = rawTag(ctx, "title");
    tags.artist = rawTag(ctx, "artist");
    tags.album = rawTag(ctx, "album");
    tags.track = rawTag(ctx, "track");
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        // Takes the first stream with picture data, whatever its disposition says.
        if (st->attached_pic.size > 0) {
            tags.picture = QByteArray(reinterpret_cast<const char*>(st->attached_pic.data), st->attached_pic.size);
            break;
        }
    }
    return tags;
}

// Probes an allocated context (custom input already set, or none) and reads
// its tags. The context is freed in every case.
std::optional<library::ContainerTags> probe(AVFormatContext* ctx, const char* url, AVDictionary** options)
{
    if (avformat_open_input(&ctx, url, nullptr, options) < 0)
        return std::nullopt; // frees a context it was given
    std::optional<library::ContainerTags> tags;
    if (avformat_find_stream_info(ctx, nullptr) >= 0)
        tags = containerTags(ctx);
    // Runs whether or not the probing succeeded; the tags were copied out before, so they outlive
    // the context.
    avformat_close_input(&ctx);
    return tags;
}

// What FFmpeg's network protocols ask while they wait (every 100 ms).
struct Stop {
    bool (*stopped)() = nullptr;
};

// FFmpeg gives up a blocking operation when this returns non-zero. `stopped` is called unchecked,
// so the callback is installed only when there is one.
int interrupted(void* opaque)
{
    return static_cast<const Stop*>(opaque)->stopped() ? 1 : 0;
}

std::optional<library::ContainerTags> readContainerTags(const QString& address, const QString& protocolWhitelist,
                                                        bool (*stopped)())
{
    if (address.isEmpty() || protocolWhitelist.isEmpty())
        return std::nullopt;
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return std::nullopt;
    // The context keeps a pointer to this local, which is valid because probe() frees the context
    // before this function returns.
    Stop stop{stopped};
    if (stopped)
        ctx->interrupt_callback = AVIOInterruptCB{&interrupted, &stop};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", protocolWhitelist.toUtf8().constData(), 0);
    const QByteArray url = address.toUtf8();
    std::optional<library::ContainerTags> tags = probe(ctx, url.constData(), &options);
    av_dict_free(&options);
    return tags;
}

// FFmpeg expects an explicit end-of-file code, so a count of 0 is translated; negative counts
// become an I/O error and positive ones pass through.
int readInput(void* opaque, uint8_t* buffer, int size)
{
    const auto* input = static_cast<const library::InputCallbacks*>(opaque);
    const int count = input->read(buffer, size);
    if (count == 0)
        return AVERROR_EOF;
    return count < 0 ? AVERROR(EIO) : count;
}

int64_t seekInput(void* opaque, int64_t offset, int whence)
{
    const auto* input = static_cast<const library::InputCallbacks*>(opaque);
    // `whence` is handed on unchanged, so the input's seek also receives FFmpeg's AVSEEK_SIZE,
    // which asks for the total size instead of a move.
    const qint64 position = input->seek(offset, whence);
    return position < 0 ? AVERROR(EIO) : position;
}

// `input` has to stay valid for this call only, and its `read` must be set; `seek` may be empty.
std::optional<library::ContainerTags> readInputTags(const library::InputCallbacks& input)
{
    // Must come from av_malloc(), because FFmpeg may free or replace this buffer itself.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kInputBufferSize));
    if (!buffer)
        return std::nullopt;
    AVIOContext* io = avio_alloc_context(buffer, kInputBufferSize, 0, const_cast<library::InputCallbacks*>(&input),
                                         &readInput, nullptr, input.seek ? &seekInput : nullptr);
    if (!io) {
        // The failed call took no ownership, so the buffer is still ours to free.
        av_free(buffer);
        return std::nullopt;
    }
    // An input may have a seek function and still declare itself not seekable; both must hold
    // before FFmpeg may jump about in it.
    if (!input.seek || !input.seekable)
        io->seekable = 0;
    std::optional<library::ContainerTags> tags;
    if (AVFormatContext* ctx = avformat_alloc_context()) {
        ctx->pb = io;
        // Marks the I/O context as the caller's: closing the format context inside probe() leaves
        // `io` alone, and it is freed below.
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
        tags = probe(ctx, "test", nullptr);
    }
    // The context may have replaced the buffer it was given.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return tags;
}

} // namespace

// C linkage and default visibility keep this name plain and exported, so it can be looked up in
// the opened library.
extern "C" __attribute__((visibility("default"))) const library::TagReaderModule* vantroc_tag_reader_module()
{
    // The order of the values must follow the members of TagReaderModule. The table is static, so
    // the returned pointer stays valid while the library is loaded.
    static const library::TagReaderModule module{library::TagReaderModule::CurrentVersion, &readFileTags,
                                                 &readAttachedPicture, &readContainerTags, &readInputTags};
    return &module;
}
