// The header lines of the answers the engine's http(s) reader reads, each
// line of the input as libcurl hands one over (redirects' answers one after
// another): what the reader keeps of them (the Location, the Content-Type and
// Content-Range's total) is trimmed, a status line forgets what the answer
// before gave, and a line that names none of them changes nothing. The kept
// Content-Type then decides, with the answer's start, whether it is taken
// for a playlist, and the kept Location is read as the address a redirect
// leads to.
#include "platform/vlc/HttpMediaReader.h"
#include "platform/vlc/PlaylistEntries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool trimmed(const QByteArray& value)
{
    return value == value.trimmed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qint64 rangeTotal = -1;
    QByteArray location;
    QByteArray contentType;
    for (const QByteArray& piece : bytes.split('\n')) {
        const QByteArray line = piece + '\n';
        const qint64 totalBefore = rangeTotal;
        const QByteArray locationBefore = location;
        const QByteArray typeBefore = contentType;
        vlc::takeHeaderLine(line, rangeTotal, location, contentType);
        check(rangeTotal >= -1 && trimmed(location) && trimmed(contentType));
        if (line.trimmed().startsWith("HTTP/"))
            check(rangeTotal == -1 && location.isEmpty() && contentType.isEmpty());
        else if (!line.contains(':'))
            check(rangeTotal == totalBefore && location == locationBefore && contentType == typeBefore);
    }
    const QUrl address(QStringLiteral("https://cdn.example/live/index"));
    (void)vlc::playlistKind(address, contentType, bytes.left(64));
    (void)address.resolved(QUrl::fromEncoded(location)).scheme();
    return 0;
}
