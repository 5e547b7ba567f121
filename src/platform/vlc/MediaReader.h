#pragma once
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace vlc {

// A byte source the engine reads a media from instead of opening its address
// itself (credentials or a bearer token the engine cannot carry). The engine
// calls it from its own input thread: implementations block and must be
// thread-safe with respect to their own state only (one reader per media).
class MediaReader {
public:
    virtual ~MediaReader() = default;
    // Opens the source; sets *size to its length in bytes (0 when unknown).
    virtual bool open(quint64* size) = 0;
    // Reads up to len bytes; returns the count, 0 at the end, -1 on error.
    virtual qint64 read(char* buffer, qint64 len) = 0;
    // Moves to an absolute offset.
    virtual bool seek(quint64 offset) = 0;
    virtual void close() = 0;
    // Makes a blocked read return early (the player is being stopped).
    virtual void abort() {}
    // Why the last open failed, in words for the user; empty when the
    // reader has nothing to say beyond the failure itself.
    virtual QString failureReason() const { return QString(); }
};

// Makes a fresh reader each time the engine opens the media (a media can be
// opened more than once, for instance after a stop).
using MediaReaderFactory = std::function<std::unique_ptr<MediaReader>()>;

} // namespace vlc
