#pragma once

#include "browser/KDListViewElement.h"
#include "browser/KDPlainLoader.h"

#include <QList>

namespace testsupport {

// Stands in for the list screen of a loader: keeps every row it is handed.
class CollectedRows : public KDPlainLoaderDelegate {
public:
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { rows.append(items); }
    void loaderResultUpdated() override {}
    void loaderReinitWithLoader(KDPlainLoaderPtr) override {}
    QList<KDListViewElementPtr> rows;
};

} // namespace testsupport
