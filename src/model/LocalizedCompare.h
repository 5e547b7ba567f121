#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The file-browser order of two texts: case-insensitive, runs of digits
// compared by numeric value, following the collation of the user's locale
// (ICU's root order when the process runs in the C locale). Texts that collate
// the same are ordered by their Unicode code points, so the order is total and
// only equal texts compare the same. Returns -1, 0 or 1. Thread-safe.
int localizedStandardCompare(const QString& a, const QString& b);

// The positions of texts in ascending localizedStandardCompare order; each
// text's collation key is computed once, for sorting long lists.
QList<qsizetype> localizedStandardOrder(const QStringList& texts);
