#pragma once

#include "browser/KDGroupedLoader.h"

#include <QRectF>

class QWidget;

// The home column's rows: the same six entries every time (Servers,
// Favorites, History, Music, Videos, Images) in one section without header,
// drawn by "KDMenuLayout" with "KDMenuCell" cells. It has no state and never
// reports a change.
class KDMenuLoader : public KDGroupedLoader {
public:
    KDMenuLoader();
    ~KDMenuLoader() override;

    // The home column for the column stack: a new grouped list over a new
    // menu loader, laid out in `frame`. The caller owns the widget.
    static QWidget* homeColumn(const QRectF& frame);

    // Makes "KDMenuLayout" and "KDMenuCell" known to the lists by name.
    // Calling it again does nothing.
    static void registerClasses();

    KDGroupedResultPtr getItems() override;
};
