#pragma once

#include "platform/ui/IndexPath.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class KDCollectionViewTemplateDelegate;

// What a view must offer to stand as a column of the column stack. Column
// views are QWidgets that also derive from this class; the stack finds the
// protocol with dynamic_cast.
class KDCollectionViewTemplateProtocol {
public:
    virtual ~KDCollectionViewTemplateProtocol() = default;

    // The stack that shows this column; not owned (the stack owns its columns).
    virtual KDCollectionViewTemplateDelegate* hierarchyDelegate() const = 0;
    virtual void setHierarchyDelegate(KDCollectionViewTemplateDelegate* delegate) = 0;

    // Non-empty while the column is shrunk behind a column opened from that row.
    virtual std::optional<ui::IndexPath> selected() const = 0;
    virtual void setSelected(std::optional<ui::IndexPath> selected) = 0;

    // Called once the push animation that shrank this column has finished.
    virtual void completeUITransition() {}
};

// Makes the next column's view for the frame the stack gives it. The caller
// takes ownership of the returned widget (it may be null).
using KDColumnProvider = std::function<QWidget*(const QRectF& frame)>;

// The column stack, as seen by its columns.
class KDCollectionViewTemplateDelegate {
public:
    virtual ~KDCollectionViewTemplateDelegate() = default;

    // Whether `view` may run a command now (only the top column may).
    virtual bool collectionShouldLoadCommand(KDCollectionViewTemplateProtocol* view) = 0;
    // Opens a new column made by `provider`, titled `name` on the asking
    // column's tab, keeping `selected` highlighted in the asking column.
    virtual void collectionPushNextController(KDColumnProvider provider, const QString& name,
                                              std::optional<ui::IndexPath> selected) = 0;
};
