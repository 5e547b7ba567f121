#pragma once
#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>

struct SwsContext;

namespace vlc {

// A picture as the engine decoded it, in one block of memory freed with its
// last holder: planar YUV 4:2:0 (three planes) when the program can convert
// it for showing (FrameConverter::available()), else 32-bit RGB in Qt's RGB32
// layout (one plane).
struct VideoFrame {
    enum class Layout { Yuv420, Rgb32 };

    std::shared_ptr<std::uint8_t> memory;
    Layout layout = Layout::Rgb32;
    int width = 0;
    int height = 0;
    int planes = 0;
    int pitch[3] = {};
    int lines[3] = {}; // rows the engine may write, padding included
    std::size_t offset[3] = {};

    bool isNull() const { return !memory; }
    QSize size() const { return {width, height}; }
    std::uint8_t* plane(int i) const { return memory.get() + offset[i]; }
    // No holder but this one.
    bool isDetached() const { return memory && memory.use_count() == 1; }

    // A frame of the given size and layout over fresh memory (rows aligned
    // for the engine's and the converter's vector code).
    static VideoFrame allocate(Layout layout, int width, int height);
    // The picture as RGB32: the memory itself for an RGB frame (kept alive by
    // the image), a converted copy for a YUV one; null when it cannot convert.
    QImage toImage() const;
};

// Converts YUV frames to RGB32, scaled, with FFmpeg's libswscale, opened on
// first use (by then the engine's decoders have loaded its libavutil). One
// converter per thread that uses it.
class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // The library could be opened (tried once).
    static bool available();
    // Writes `frame` scaled to `size` into `bits`, rows of `bytesPerLine`.
    bool convert(const VideoFrame& frame, std::uint8_t* bits, qsizetype bytesPerLine, QSize size);

private:
    SwsContext* m_context = nullptr;
};

} // namespace vlc
