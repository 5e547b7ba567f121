// What Google's and Microsoft's services send: ID tokens, Drive file lists,
// files and "about" answers, Graph users, listing pages, download and
// thumbnail answers. Nothing may crash; a page read from any bytes has only
// items with an identifier, and a Drive query never lets an id end its quote.
#include "platform/cloud/GoogleDriveWire.h"
#include "platform/cloud/GraphWire.h"
#include "platform/cloud/IdToken.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    if (const auto claims = cloud::parseIdToken(text))
        cloud::idTokenMatches(*claims, {QStringLiteral("https://issuer")}, QStringLiteral("client"),
                              QStringLiteral("nonce"), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    cloud::parseDriveFileList(bytes);
    cloud::parseDriveFile(bytes);
    cloud::parseDriveAbout(bytes);
    // The id stays inside its quotes: every quote in it is escaped.
    const QString q = cloud::driveChildrenQuery(text);
    const QString inside = q.mid(1, q.lastIndexOf(QStringLiteral("' in parents")) - 1);
    for (qsizetype i = 0; i < inside.size(); ++i) {
        if (inside[i] == u'\\')
            ++i;
        else if (inside[i] == u'\'')
            std::abort();
    }
    cloud::parseGraphUser(bytes);
    if (const auto page = cloud::parseGraphPage(bytes)) {
        for (const cloud::GraphDriveItem& item : page->items) {
            if (item.id.isEmpty())
                std::abort();
        }
    }
    cloud::parseGraphDownloadUrl(bytes);
    cloud::parseGraphThumbnailUrl(bytes);
    return 0;
}
