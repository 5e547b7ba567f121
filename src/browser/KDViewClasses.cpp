/*
 * Keeps two tables from class name to factory, one for cells and one for headers, so the same name
 * may stand in both without a clash. Registration, lookup and creation reach them through
 * registry(), which fills in the browser's own classes before it first hands the tables out.
 * Creating a view looks up the factory by name and runs it, giving a new view on each call.
 */
#include "browser/KDViewClasses.h"

#include "browser/KDCollectionViewHeader.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDDefaultEmptyCell.h"
#include "browser/KDDefaultGroupedHeader.h"
#include "browser/KDEmptyFavoritesCell.h"
#include "browser/KDFavoritesHeader.h"

#include <QDebug>
#include <QHash>

namespace {

struct Registry {
    QHash<QString, KDViewClasses::CellFactory> cells;
    QHash<QString, KDViewClasses::HeaderFactory> headers;
};

Registry& registry()
{
    // Built on the first call, so other files may register while their own static objects are
    // still being set up. The built-in names go in before the caller's insert, so an area that
    // registers a built-in name replaces that entry even when its call is the first.
    static Registry instance;
    static bool builtIns = false;
    if (!builtIns) {
        builtIns = true;
        instance.cells.insert(QStringLiteral("KDDefaultCell"), [] { return new KDDefaultCell; });
        instance.cells.insert(QStringLiteral("KDDefaultEmptyCell"), [] { return new KDDefaultEmptyCell; });
        instance.cells.insert(QStringLiteral("KDEmptyFavoritesCell"), [] { return new KDEmptyFavoritesCell; });
        instance.headers.insert(QStringLiteral("KDCollectionViewHeader"), [] { return new KDCollectionViewHeader; });
        instance.headers.insert(QStringLiteral("KDFavoritesHeader"), [] { return new KDFavoritesHeader; });
        instance.headers.insert(QStringLiteral("KDDefaultGroupedHeader"), [] { return new KDDefaultGroupedHeader; });
    }
    return instance;
}

} // namespace

void KDViewClasses::registerCellClass(const QString& name, CellFactory factory)
{
    registry().cells.insert(name, std::move(factory));
}

void KDViewClasses::registerHeaderClass(const QString& name, HeaderFactory factory)
{
    registry().headers.insert(name, std::move(factory));
}

bool KDViewClasses::isCellClass(const QString& name)
{
    return registry().cells.contains(name);
}

bool KDViewClasses::isHeaderClass(const QString& name)
{
    return registry().headers.contains(name);
}

KDCollectionViewCell* KDViewClasses::createCell(const QString& name)
{
    // value() returns a copy, empty for a name not in the table, so calling it is safe only after
    // the test below.
    const auto factory = registry().cells.value(name);
    if (!factory) {
        qWarning().noquote() << "[KDViewClasses] unknown cell class" << name;
        return nullptr;
    }
    return factory();
}

KDCollectionViewHeader* KDViewClasses::createHeader(const QString& name)
{
    const auto factory = registry().headers.value(name);
    if (!factory) {
        qWarning().noquote() << "[KDViewClasses] unknown header class" << name;
        return nullptr;
    }
    return factory();
}
