#pragma once
// How much memory the test process takes: its peak resident size (which can
// be set back to the present one) and what its allocator has handed out.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define VT_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VT_TEST_ADDRESS_SANITIZER
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace processmemory {

// Whether AddressSanitizer's allocator serves the process. It pads every
// block and holds freed memory back (up to 256 MiB) before reusing it, so
// the resident size runs well above what is in use.
#ifdef VT_TEST_ADDRESS_SANITIZER
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

// The process's peak resident memory so far (since the last resetPeak()),
// in bytes; -1 when it cannot be read.
inline qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Makes the peak the present resident size; false when the kernel refused.
inline bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Bytes the allocator has handed out and not had back. Unlike the resident
// size, this falls as soon as memory is freed.
inline qint64 allocated()
{
#ifdef VT_TEST_ADDRESS_SANITIZER
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

} // namespace processmemory
