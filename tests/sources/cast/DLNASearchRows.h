#pragma once

#include "cast/FakeRenderer.h"

#include "browser/KDListViewElement.h"
#include "browser/KDPlainLoader.h"
#include "sources/network/dlna/KDBrowseDLNALoader.h"
#include "support/CollectedRows.h"

#include <QList>
#include <QString>

namespace rendertest {

// The rows with a record of a search for `text` on a discovered media server,
// asked again until it lists at least `count` of them (or `limitMs` passes).
inline QList<KDListViewElementPtr> searchRows(const QString& serverName, const QString& serverUuid,
                                              const QString& text, int count, int limitMs)
{
    QList<KDListViewElementPtr> found;
    waitFor([&] {
        testsupport::CollectedRows list;
        auto loader = KDBrowseDLNALoader::loaderWithServer(serverName, serverUuid, QStringLiteral("0"), QString(), text);
        loader->setDelegate(&list);
        loader->start();
        waitFor([&] { return loader->result() != KDLoaderResultLoading; }, 30000);
        loader->setDelegate(nullptr);
        found.clear();
        for (const auto& row : list.rows)
            if (row->mediaInfo())
                found.append(row);
        return found.size() >= count;
    }, limitMs);
    return found;
}

} // namespace rendertest
