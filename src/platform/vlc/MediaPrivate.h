#pragma once
#include "platform/vlc/Media.h"

#include <atomic>
#include <list>
#include <mutex>

namespace vlc {

struct OpenReader;

// The readers the engine has open on one reader-backed media. The engine
// calls the media callbacks on its input thread; a player being stopped aborts
// whatever they are blocked in.
struct ReaderContext {
    MediaReaderFactory factory;
    std::mutex mutex;
    std::list<OpenReader*> open; // readers between open and close
    std::atomic<bool> aborting{false};
    // A read or seek failed that no abort asked for: the source was lost.
    std::atomic<bool> sourceFailed{false};
    // A reader opened the source.
    std::atomic<bool> opened{false};
    // Why the last open failed, as its reader says (under `mutex`).
    QString failureReason;

    // Aborts every open reader; opens fail until resume().
    void abortAll();
    void resume() { aborting = false; }
};

struct Media::Private {
    libvlc_media_t* media = nullptr;
    QUrl url;
    QStringList options;
    std::unique_ptr<ReaderContext> readers; // only for reader-backed media
};

} // namespace vlc
