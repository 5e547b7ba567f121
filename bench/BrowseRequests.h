#pragma once

// curl's arguments for ContentDirectory Browse requests, as the DLNA browser
// sends them for its pages, one after another over one connection.

#include "platform/upnp/DeviceDescription.h"
#include "platform/upnp/MediaBrowser.h"
#include "platform/upnp/Soap.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

namespace benchbrowse {

// One page: the object browsed and the index of its first child.
using Page = QPair<QString, int>;

// The pages of `object`'s first `count` children.
inline QList<Page> pagesOf(const QString& object, int count)
{
    QList<Page> pages;
    for (int start = 0; start < count; start += upnp::MediaBrowser::kPageSize)
        pages.append({object, start});
    return pages;
}

// The SOAP body of the Browse request for one page.
inline QByteArray browseBody(const upnp::ServiceInfo& cd, const QString& object, int start)
{
    return upnp::soapRequest(cd.serviceType, QStringLiteral("Browse"),
                             {{QStringLiteral("ObjectID"), object},
                              {QStringLiteral("BrowseFlag"), QStringLiteral("BrowseDirectChildren")},
                              {QStringLiteral("Filter"), upnp::MediaBrowser::pageFilter()},
                              {QStringLiteral("StartingIndex"), QString::number(start)},
                              {QStringLiteral("RequestedCount"), QString::number(upnp::MediaBrowser::kPageSize)},
                              {QStringLiteral("SortCriteria"), QString()}});
}

// curl's arguments for `pages` sent to `cd`, their bodies written to files
// in `bodies`; empty when a body could not be written.
inline QStringList curlArguments(const upnp::ServiceInfo& cd, const QList<Page>& pages, const QTemporaryDir& bodies)
{
    QStringList arguments;
    int index = 0;
    for (const auto& [object, start] : pages) {
        const QString file = bodies.filePath(QStringLiteral("page-%1.xml").arg(index++));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(browseBody(cd, object, start));
        out.close();
        if (!arguments.isEmpty())
            arguments << QStringLiteral("--next");
        arguments << QStringLiteral("-s") << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-H")
                  << QStringLiteral("Content-Type: text/xml; charset=\"utf-8\"") << QStringLiteral("-H")
                  << QStringLiteral("SOAPACTION: \"%1#Browse\"").arg(cd.serviceType) << QStringLiteral("-A")
                  << QStringLiteral("Vantroc/2.0") << QStringLiteral("--data-binary") << QLatin1Char('@') + file
                  << cd.controlUrl.toString();
    }
    return arguments;
}

} // namespace benchbrowse
