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
    // The library writes each row in whole blocks: a row whose width is not a
    // multiple of this gets up to this many pixels more after it (the last
    // row's past its end), and in a row with no room after it the last
    // pixels may be left unwritten. At a multiple it writes exactly the width.
    static constexpr int kExactWidth = 16;
    // Writes `frame` scaled to `size` into `bits`, rows of `bytesPerLine`;
    // see kExactWidth for the room the rows need.
    bool convert(const VideoFrame& frame, std::uint8_t* bits, qsizetype bytesPerLine, QSize size);
    // `frame` scaled to `size` as an RGB32 image whose rows and end have the
    // room the library writes into; `reuse` is written again when it is such
    // an image of that size that nobody else holds. Null when it cannot convert.
    QImage toImage(const VideoFrame& frame, QSize size, QImage reuse = QImage());
    // A picture whose width is not exact, at its own size, in two parts:
    // writes the first `columns` (an exact width) of `frame` into `bits` as
    // convert() does, and makes the `columns` columns from `left` (even) on
    // an image as toImage() does.
    bool convertFirstColumns(const VideoFrame& frame, int columns, std::uint8_t* bits, qsizetype bytesPerLine);
    QImage columnsToImage(const VideoFrame& frame, int left, int columns, QImage reuse = QImage());

private:
    bool scale(SwsContext*& context, const VideoFrame& frame, int left, int columns, std::uint8_t* bits,
               qsizetype bytesPerLine, QSize size);
    static QImage imageWithRoom(QSize size, QImage reuse);

    SwsContext* m_context = nullptr;
    SwsContext* m_columnsContext = nullptr; // kept apart: both are used for every frame
};

} // namespace vlc
