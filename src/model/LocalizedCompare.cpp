/*
 * Orders texts as a file browser does: a per-thread QCollator decides first, and code points
 * settle what it calls a tie. Callers either compare two strings directly or build
 * LocalizedSortKey objects, which hold the collation key beside the text so that a sort repeats no
 * collation work. Both routes share the collator settings and the tie-break, and must keep sharing
 * them for their results to agree.
 */
#include "model/LocalizedCompare.h"

#include <QCollator>
#include <QLocale>
#include <QStringView>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

QLocale collationLocale()
{
    // In the C locale QCollator compares code points and ignores numeric
    // mode; fall back to the root-like English order instead.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

int sign(int v)
{
    // QCollator promises only the sign of its result, not its size; this narrows it to exactly -1,
    // 0 or 1.
    return (v > 0) - (v < 0);
}

int codePointCompare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca = a.at(i).unicode();
        char32_t cb = b.at(j).unicode();
        // Surrogate pairs are joined first because raw UTF-16 units would misorder them: U+1F600
        // begins with the unit 0xD83D, which is below U+FF01 although the code point is above it.
        // A lone surrogate is compared by its own value.
        if (QChar::isHighSurrogate(ca) && i + 1 < a.size() && a.at(i + 1).isLowSurrogate()) {
            ca = QChar::surrogateToUcs4(a.at(i), a.at(i + 1));
            ++i;
        }
        if (QChar::isHighSurrogate(cb) && j + 1 < b.size() && b.at(j + 1).isLowSurrogate()) {
            cb = QChar::surrogateToUcs4(b.at(j), b.at(j + 1));
            ++j;
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// A collator is not meant to be shared between threads; each thread keeps
// its own.
const QCollator& threadCollator()
{
    // Built on a thread's first use, so a later change of the default locale does not reach a
    // collator that already exists.
    thread_local const QCollator collator = [] {
        QCollator c(collationLocale());
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

} // namespace

int localizedStandardCompare(const QString& a, const QString& b)
{
    const int result = sign(threadCollator().compare(a, b));
    return result != 0 ? result : codePointCompare(a, b);
}

QList<qsizetype> localizedStandardOrder(const QStringList& texts)
{
    std::vector<LocalizedSortKey> keys;
    keys.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        keys.emplace_back(text);
    return localizedStandardOrder(keys);
}

QList<qsizetype> localizedStandardOrder(const std::vector<LocalizedSortKey>& keys)
{
    QList<qsizetype> order(qsizetype(keys.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Only equal texts compare as 0, so the unstable sort can vary nothing but the relative
    // positions of duplicates.
    std::sort(order.begin(), order.end(),
              [&](qsizetype a, qsizetype b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    return order;
}

LocalizedSortKey::LocalizedSortKey(const QString& text)
    : m_text(text)
    , m_key(threadCollator().sortKey(text))
{
}

LocalizedSortKey::LocalizedSortKey(const QString& text, const QCollatorSortKey& key)
    : m_text(text)
    , m_key(key)
{
}

LocalizedSortKey LocalizedSortKey::withLowerCaseText(const QString& lowered) const
{
    // Only ASCII is trusted to differ from its lower case by case alone.
    const auto sameButCase = [this, &lowered] {
        if (lowered.size() != m_text.size())
            return false;
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            char16_t c = m_text.at(i).unicode();
            if (c >= 0x80)
                return false;
            if (c >= u'A' && c <= u'Z')
                c += u'a' - u'A';
            if (lowered.at(i).unicode() != c)
                return false;
        }
        return true;
    };
    // "File2" with "file2" passes and keeps its key; a text containing "É" fails and gets a new
    // key from the calling thread's collator.
    if (sameButCase())
        return LocalizedSortKey(lowered, m_key);
    return LocalizedSortKey(lowered);
}

int LocalizedSortKey::compare(const LocalizedSortKey& other) const
{
    const int result = sign(m_key.compare(other.m_key));
    return result != 0 ? result : codePointCompare(m_text, other.m_text);
}
