#pragma once

#include "browser/KDListViewElement.h"
#include "model/LocalizedCompare.h"

#include <QtGlobal>

#include <memory>
#include <optional>

// One entry of a plain list's data source: a row, the waiting row or the
// error row. Entries are told apart by identity: every arriving row gets its
// own entry, even when two rows are equal.
class KDPlainCollectionViewElement {
public:
    enum Type : qint64 { TypeRow = 0, TypeWaiting = 1, TypeError = 2 };

    // The waiting or the error entry.
    explicit KDPlainCollectionViewElement(qint64 type);
    // A row (type 0).
    explicit KDPlainCollectionViewElement(KDListViewElementPtr value);

    qint64 type() const { return m_type; }
    // The row; null unless type() is TypeRow.
    const KDListViewElementPtr& value() const { return m_value; }

    // The collation key of the row's name as the sorted list orders it (trimmed,
    // lower case), made on first use; rows never change their name.
    const LocalizedSortKey& sortKey() const;

private:
    qint64 m_type = TypeRow;
    KDListViewElementPtr m_value;
    mutable std::optional<LocalizedSortKey> m_sortKey;
};

using KDPlainCollectionViewElementPtr = std::shared_ptr<KDPlainCollectionViewElement>;
