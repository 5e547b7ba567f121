#pragma once

#include <QCollatorSortKey>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// The file-browser order of two texts: case-insensitive, runs of digits
// compared by numeric value, following the collation of the user's locale
// (ICU's root order when the process runs in the C locale). Texts that collate
// the same are ordered by their Unicode code points, so the order is total and
// only equal texts compare the same. Returns -1, 0 or 1. Thread-safe.
int localizedStandardCompare(const QString& a, const QString& b);

class LocalizedSortKey;

// The positions of texts in ascending localizedStandardCompare order; each
// text's collation key is computed once, for sorting long lists.
QList<qsizetype> localizedStandardOrder(const QStringList& texts);
// The positions of keys in ascending order, for callers that keep the keys.
QList<qsizetype> localizedStandardOrder(const std::vector<LocalizedSortKey>& keys);

// A text's collation key, made once and compared many times: compare() gives
// the same result as localizedStandardCompare() on the two texts. Keys are
// made by the calling thread's collator and compared on any thread.
class LocalizedSortKey {
public:
    explicit LocalizedSortKey(const QString& text);

    const QString& text() const { return m_text; }
    int compare(const LocalizedSortKey& other) const;
    // The collation bytes alone: comparing two of them orders the texts as
    // compare() does, except that texts collating the same compare equal
    // (compare() then orders them by their code points).
    const QCollatorSortKey& collationKey() const { return m_key; }

    // The key of `lowered`, which stands for text() in lower case. The order
    // ignores case, so where lowering changed nothing but the case of ASCII
    // letters the collation bytes are shared rather than made again.
    LocalizedSortKey withLowerCaseText(const QString& lowered) const;

private:
    LocalizedSortKey(const QString& text, const QCollatorSortKey& key);

    QString m_text;
    QCollatorSortKey m_key;
};
