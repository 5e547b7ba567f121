// The anchor of the tag benchmarks: a bare program's loop reading the tags of
// a list of files with FFmpeg on a fixed number of threads of its own, with
// nothing of ours around it. Each file: avformat_open_input,
// avformat_find_stream_info, the container's title, artist, album and track
// entries and the bytes of the first attached picture; the files are taken in
// list order by whichever thread is free.
#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace anchors {

struct BareTagsResult {
    int read = 0;            // files FFmpeg opened and probed
    qint64 tagBytes = 0;     // bytes of the four tags, all files together
    qint64 pictureBytes = 0; // bytes of the attached pictures, all files together
};

inline BareTagsResult readTagsWithBareFFmpeg(const QList<QByteArray>& paths, int threads)
{
    std::atomic<qsizetype> next{0};
    std::atomic<int> read{0};
    std::atomic<qint64> tagBytes{0};
    std::atomic<qint64> pictureBytes{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (qsizetype i = next++; i < paths.size(); i = next++) {
                AVFormatContext* ctx = nullptr;
                if (avformat_open_input(&ctx, paths.at(i).constData(), nullptr, nullptr) < 0)
                    continue;
                if (avformat_find_stream_info(ctx, nullptr) >= 0) {
                    ++read;
                    for (const char* key : {"title", "artist", "album", "track"}) {
                        if (const AVDictionaryEntry* e = av_dict_get(ctx->metadata, key, nullptr, AV_DICT_MATCH_CASE))
                            tagBytes += qint64(qstrlen(e->value));
                    }
                    for (unsigned s = 0; s < ctx->nb_streams; ++s) {
                        if (ctx->streams[s]->attached_pic.size > 0) {
                            const QByteArray picture(reinterpret_cast<const char*>(ctx->streams[s]->attached_pic.data),
                                                     ctx->streams[s]->attached_pic.size);
                            pictureBytes += picture.size();
                            break;
                        }
                    }
                }
                avformat_close_input(&ctx);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return {read.load(), tagBytes.load(), pictureBytes.load()};
}

} // namespace anchors
