#include "model/KNVideoID.h"

#include "model/KNUtils.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace {

// The size part of a stored name identity, read the way the stored strings
// were always read: optional leading spaces and sign, then decimal digits up
// to the first other character; anything unreadable (or out of range) is 0.
qint64 leadingInt64(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    const int start = i;
    while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
        ++i;
    if (i == start)
        return 0;
    bool ok = false;
    const qint64 value = text.mid(start, i - start).toLongLong(&ok);
    if (!ok)
        return 0;
    return negative ? -value : value;
}

} // namespace

std::shared_ptr<KNNameID> KNNameID::nameIDWithFilename(const QString& filename, qint64 filesize)
{
    if (filename.isNull())
        return nullptr;
    auto nameID = std::make_shared<KNNameID>();
    // The name is cleaned here, not only in the stored form, so an identity
    // made from a live file and one read back from its stored string carry the
    // same name and compare equal.
    QString cleaned = KNUtils::fixFilenameChars(filename);
    if (cleaned.isNull())
        cleaned = QLatin1String("");
    nameID->m_filename = cleaned;
    nameID->m_filesize = filesize;
    // Sized once (a chain of + grows the string step by step): listings make
    // one for every video.
    char digits[24];
    const char* const digitsEnd = std::to_chars(std::begin(digits), std::end(digits), filesize).ptr;
    QString value(cleaned.size() + 1 + (digitsEnd - digits), Qt::Uninitialized);
    QChar* out = std::copy(cleaned.cbegin(), cleaned.cend(), value.data());
    *out++ = QLatin1Char('/');
    std::transform(static_cast<const char*>(digits), digitsEnd, out, [](char c) { return QLatin1Char(c); });
    nameID->m_stringValue = std::move(value);
    return nameID;
}

std::shared_ptr<KNNameID> KNNameID::nameIDWithStringValue(const QString& stringValue)
{
    if (stringValue.isNull())
        return nullptr;
    const qsizetype slash = stringValue.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return nullptr;
    auto nameID = std::make_shared<KNNameID>();
    nameID->m_filename = stringValue.left(slash);
    if (nameID->m_filename.isNull())
        nameID->m_filename = QLatin1String("");
    nameID->m_filesize = leadingInt64(stringValue.mid(slash + 1));
    nameID->m_stringValue = stringValue;
    return nameID;
}

bool KNNameID::isEqualToNameID(const KNNameID* other) const
{
    if (!other || m_filename.isNull() || other->m_filename.isNull())
        return false;
    if (m_filename != other->m_filename)
        return false;
    return m_filesize == other->m_filesize || m_filesize == 0 || other->m_filesize == 0;
}

std::shared_ptr<KNVideoID> KNVideoID::videoIDWithPath(const QString& path)
{
    return videoIDWithPath(path, KNNameIDPtr());
}

std::shared_ptr<KNVideoID> KNVideoID::videoIDWithPath(const QString& path, KNNameIDPtr nameID)
{
    if (path.isNull())
        return nullptr;
    auto videoID = std::make_shared<KNVideoID>();
    videoID->m_pathID = path;
    videoID->m_nameID = std::move(nameID);
    return videoID;
}

std::shared_ptr<KNVideoID> KNVideoID::videoIDWithPath(const QString& path, const QString& filename, qint64 filesize)
{
    return videoIDWithPath(path, KNNameID::nameIDWithFilename(filename, filesize));
}

bool KNVideoID::isEqualToVideoId(const KNVideoID* other) const
{
    if (!other)
        return false;
    if (!m_pathID.isNull() && !other->m_pathID.isNull() && m_pathID == other->m_pathID)
        return true;
    return m_nameID && other->m_nameID && m_nameID->isEqualToNameID(other->m_nameID.get());
}
