/*
 * Lays out decoded pictures in one block of memory and turns planar YUV ones into 32-bit RGB
 * through libswscale, whose functions are looked up at run time. The conversions into a caller's
 * pixels or into an image end in scale(), which refuses anything but a YUV frame; RGB frames are
 * wrapped by an image instead. The looked-up functions are shared by the whole process, while each
 * converter owns two library contexts that it keeps between calls and frees when destroyed.
 */
#include "platform/vlc/VideoFrame.h"

#include "platform/foundation/LibraryLoading.h"

#include <QByteArray>
#include <QtGlobal>

#include <new>

extern "C" {
#include <libswscale/swscale.h>
#include <libswscale/version_major.h>
}

namespace vlc {

namespace {

constexpr std::size_t kAlignment = 64;

// Rounds up to a multiple of kAlignment, which must stay a power of two for the mask to work: 1918
// gives 1920, and 1920 stays 1920.
int aligned(int bytes)
{
    return (bytes + int(kAlignment) - 1) & ~(int(kAlignment) - 1);
}

// The few functions of libswscale the converter calls, resolved once.
struct Swscale {
    decltype(&sws_getCachedContext) getCachedContext = nullptr;
    decltype(&sws_scale) scale = nullptr;
    decltype(&sws_freeContext) freeContext = nullptr;

    bool loaded() const { return getCachedContext && scale && freeContext; }
};

const Swscale& swscale()
{
    // A local static is initialised once even if several threads arrive together, and a failed
    // lookup is kept as well, so it is not tried again.
    static const Swscale library = [] {
        Swscale found;
        const QByteArray name = "libswscale.so." + QByteArray::number(LIBSWSCALE_VERSION_MAJOR);
        // Stays open for the program's life: contexts made from it may live until exit.
        void* handle = foundation::openLibrary(name.constData(), "VLC");
        if (!handle)
            return found;
        if (!foundation::bindFunction(handle, "sws_getCachedContext", found.getCachedContext)
            || !foundation::bindFunction(handle, "sws_scale", found.scale)
            || !foundation::bindFunction(handle, "sws_freeContext", found.freeContext)) {
            qWarning("[VLC] %s lacks a function the video view uses: video frames are converted by the engine",
                     name.constData());
            // A partly filled table is emptied, so a caller has only loaded() to test before using
            // the pointers.
            found = Swscale{};
        }
        return found;
    }();
    return library;
}

} // namespace

// Puts the planes one after another in a single block. A 1918x1080 YUV frame gets a luma plane of
// pitch 1920 and 1088 lines, then two chroma planes of pitch 960 and 544 lines, at offsets 0,
// 2088960 and 2611200.
VideoFrame VideoFrame::allocate(Layout layout, int width, int height)
{
    VideoFrame frame;
    frame.layout = layout;
    frame.width = width;
    frame.height = height;
    if (layout == Layout::Rgb32) {
        frame.planes = 1;
        frame.pitch[0] = aligned(width * 4);
        frame.lines[0] = (height + 15) & ~15;
    } else {
        // Chroma has half the size in both directions, rounded up so that an odd last column or
        // row still has its sample.
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        frame.planes = 3;
        frame.pitch[0] = aligned(width);
        frame.lines[0] = (height + 15) & ~15;
        frame.pitch[1] = frame.pitch[2] = aligned(chromaWidth);
        frame.lines[1] = frame.lines[2] = (chromaHeight + 7) & ~7;
    }
    std::size_t bytes = 0;
    for (int i = 0; i < frame.planes; ++i) {
        frame.offset[i] = bytes;
        bytes += std::size_t(frame.pitch[i]) * std::size_t(frame.lines[i]);
    }
    auto* memory = static_cast<std::uint8_t*>(::operator new(bytes, std::align_val_t{kAlignment}));
    // Memory from the aligned operator new must go back through the matching aligned delete, hence
    // the deleter of its own.
    frame.memory = std::shared_ptr<std::uint8_t>(
        memory, [](std::uint8_t* p) { ::operator delete(p, std::align_val_t{kAlignment}); });
    return frame;
}

QImage VideoFrame::toImage() const
{
    if (isNull())
        return {};
    if (layout == Layout::Rgb32) {
        // The image holds the memory: the frame is never lent again while it lives.
        auto* holder = new std::shared_ptr<std::uint8_t>(memory);
        return QImage(plane(0), width, height, qsizetype(pitch[0]), QImage::Format_RGB32,
                      [](void* info) { delete static_cast<std::shared_ptr<std::uint8_t>*>(info); }, holder);
    }
    // One converter per thread keeps its contexts from being used by two threads at once, and lets
    // later calls on the same thread reuse them.
    thread_local FrameConverter converter;
    return converter.toImage(*this, size());
}

// A width of 1918 is padded to 1920 and then by 16 more, so rows are 1936 pixels or 7744 bytes
// apart. That pitch is a multiple of 64 too, which keeps every row aligned.
QImage FrameConverter::imageWithRoom(QSize size, QImage reuse)
{
    // Rows padded past the next exact width, and a spare row below the last.
    const int rowPixels = (size.width() + kExactWidth - 1) / kExactWidth * kExactWidth + kExactWidth;
    const qsizetype pitch = qsizetype(rowPixels) * 4;
    // The pitch check tells an image made here from one of the same size without the padding. The
    // image must have no other holder, or its pixels would change under that holder.
    if (reuse.size() == size && reuse.bytesPerLine() == pitch && reuse.format() == QImage::Format_RGB32
        && reuse.isDetached())
        return reuse;
    const std::size_t bytes = std::size_t(pitch) * std::size_t(size.height() + 1);
    auto* memory = static_cast<std::uint8_t*>(::operator new(bytes, std::align_val_t{kAlignment}));
    return QImage(memory, size.width(), size.height(), pitch, QImage::Format_RGB32,
                  [](void* info) { ::operator delete(info, std::align_val_t{kAlignment}); }, memory);
}

QImage FrameConverter::toImage(const VideoFrame& frame, QSize size, QImage reuse)
{
    if (frame.isNull() || size.isEmpty() || !available())
        return {};
    // `reuse` is moved along because a copy left here would count as a second holder and force a
    // new allocation each time.
    QImage image = imageWithRoom(size, std::move(reuse));
    // bits() of an image nobody else holds is its own memory, not a copy.
    if (!convert(frame, image.bits(), image.bytesPerLine(), size))
        return {};
    return image;
}

QImage FrameConverter::columnsToImage(const VideoFrame& frame, int left, int columns, QImage reuse)
{
    // `left` must be even because one chroma sample covers two columns: an odd start would fall in
    // the middle of a sample.
    if (frame.isNull() || columns <= 0 || left < 0 || left % 2 != 0 || left + columns > frame.width
        || !available())
        return {};
    const QSize size(columns, frame.height);
    QImage image = imageWithRoom(size, std::move(reuse));
    if (!scale(m_columnsContext, frame, left, columns, image.bits(), image.bytesPerLine(), size))
        return {};
    return image;
}

FrameConverter::~FrameConverter()
{
    for (SwsContext* context : {m_context, m_columnsContext}) {
        if (context)
            swscale().freeContext(context);
    }
}

bool FrameConverter::available()
{
    return swscale().loaded();
}

bool FrameConverter::convert(const VideoFrame& frame, std::uint8_t* bits, qsizetype bytesPerLine, QSize size)
{
    return scale(m_context, frame, 0, frame.width, bits, bytesPerLine, size);
}

bool FrameConverter::convertFirstColumns(const VideoFrame& frame, int columns, std::uint8_t* bits,
                                         qsizetype bytesPerLine)
{
    if (columns <= 0 || columns > frame.width)
        return false;
    return scale(m_context, frame, 0, columns, bits, bytesPerLine, QSize(columns, frame.height));
}

bool FrameConverter::scale(SwsContext*& context, const VideoFrame& frame, int left, int columns, std::uint8_t* bits,
                           qsizetype bytesPerLine, QSize size)
{
    const Swscale& library = swscale();
    if (!library.loaded() || frame.isNull() || frame.layout != VideoFrame::Layout::Yuv420 || size.isEmpty())
        return false;
    // Bilinear when scaling; at the frame's own size the library takes its
    // direct conversion whatever the flags.
    context = library.getCachedContext(context, columns, frame.height, AV_PIX_FMT_YUV420P, size.width(),
                                       size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context)
        return false;
    // Starting at column 1904 moves the luma pointer by 1904 bytes but each chroma pointer by 952.
    // The pitches stay those of the whole frame, so the next row is still found.
    const std::uint8_t* const source[4] = {frame.plane(0) + left, frame.plane(1) + left / 2,
                                           frame.plane(2) + left / 2, nullptr};
    const int sourcePitch[4] = {frame.pitch[0], frame.pitch[1], frame.pitch[2], 0};
    std::uint8_t* const target[4] = {bits, nullptr, nullptr, nullptr};
    const int targetPitch[4] = {int(bytesPerLine), 0, 0, 0};
    // sws_scale returns the number of rows it wrote; anything but the full target height counts as
    // failure.
    return library.scale(context, source, sourcePitch, 0, frame.height, target, targetPitch) == size.height();
}

} // namespace vlc
