#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class KDCollectionViewCell;
class KDCollectionViewHeader;

// Cells and section headers by class name: rows name their cell class and
// grouped results their header class as strings; the lists create the views
// through this registry. The browser's own classes (KDDefaultCell,
// KDDefaultEmptyCell, KDEmptyFavoritesCell; KDCollectionViewHeader,
// KDFavoritesHeader, KDDefaultGroupedHeader) are registered on first use;
// other areas register theirs. Main thread only.
class KDViewClasses {
public:
    using CellFactory = std::function<KDCollectionViewCell*()>;
    using HeaderFactory = std::function<KDCollectionViewHeader*()>;

    // A later registration of a name replaces the earlier one.
    static void registerCellClass(const QString& name, CellFactory factory);
    static void registerHeaderClass(const QString& name, HeaderFactory factory);

    static bool isCellClass(const QString& name);
    static bool isHeaderClass(const QString& name);

    // A new view of that class (no parent); nullptr for an unknown name.
    static KDCollectionViewCell* createCell(const QString& name);
    static KDCollectionViewHeader* createHeader(const QString& name);
};
