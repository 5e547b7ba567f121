/*
 * Keeps one table from record location to maker and calls the matching maker when a folder command
 * is wanted.
 */
#include "library/KDFolderBrowsers.h"

#include "model/KDMediaInfo.h"

#include <QHash>

namespace {

QHash<qint32, KDFolderBrowsers::Maker>& makers()
{
    // Built on first use, so makers registered during static initialization find it ready.
    static QHash<qint32, KDFolderBrowsers::Maker> byLocation;
    return byLocation;
}

} // namespace

void KDFolderBrowsers::registerMaker(const QList<qint32>& locations, Maker maker)
{
    for (const qint32 location : locations)
        makers().insert(location, maker);
}

KDCommandPtr KDFolderBrowsers::commandForFolder(const KDMediaInfo& record, const QString& folder)
{
    const auto found = makers().constFind(record.location());
    // Calling an empty std::function would throw, so one counts as no maker.
    if (found == makers().constEnd() || !*found)
        return nullptr;
    return (*found)(record, folder);
}
