// Playlists as https servers send them (HLS, other M3U, PLS, DASH): what kind
// an answer is taken for, and every address it names, read as each kind.
#include "platform/vlc/PlaylistEntries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl address(QStringLiteral("https://cdn.example/live/index.m3u8"));
    (void)vlc::playlistKind(address, QByteArray(), body.left(512));
    for (vlc::PlaylistKind kind : {vlc::PlaylistKind::M3U, vlc::PlaylistKind::PLS, vlc::PlaylistKind::DASH})
        (void)vlc::playlistEntries(kind, address, body);
    return 0;
}
