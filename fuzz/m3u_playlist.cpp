// Playlist files as users and other programs write them: decoded both as a
// ".m3u8" and as a legacy ".m3u" file, read into records (tags, addresses,
// log-on rebuilds), and the records written and read back again.
#include "model/KDMediaInfo.h"
#include "player/music/KDMediaInfoM3U.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A private home: rebuilding reads the manual-servers store and the
    // keychain layer.
    static QTemporaryDir home;
    qputenv("VANTROC_HOME", home.path().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool legacy : {false, true}) {
        const QList<KDMediaInfoPtr> items = mediaItemsWithPlaylistLines(linesOfPlaylistData(bytes, legacy));
        const QByteArray written = playlistDataWithItems(items);
        (void)mediaItemsWithPlaylistLines(linesOfPlaylistData(written, false));
        for (const KDMediaInfoPtr& media : items)
            (void)m3uDIDL(*media);
    }
    return 0;
}
