/*
 * Turns the engine's loosely typed chapter descriptions into chapter objects. Each description is
 * checked field by field, and a missing or wrongly typed field gets a substitute name or no start
 * time, so the list has one chapter per number whatever the descriptions hold.
 */
#include "player/video/KNVLCVideoPlayerChapter.h"

#include "platform/vlc/Time.h"
#include "player/video/KDVLCExtensions.h"

#include <QCoreApplication>
#include <QMetaType>

namespace {

// Blanks and tabs (not line breaks) trimmed from both ends: the engine gives
// Matroska chapter names with a leading space.
QString trimmedName(const QString& name)
{
    auto isBlank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r')
                                     && c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x0B)
                                     && c != QChar(0x0C) && c != QChar(0x85); };
    qsizetype begin = 0, end = name.size();
    while (begin < end && isBlank(name.at(begin)))
        ++begin;
    while (end > begin && isBlank(name.at(end - 1)))
        --end;
    return name.mid(begin, end - begin);
}

// Checks the stored type itself, because QVariant::toLongLong() would also convert texts and
// fractions and would give 0 for a missing value, which could not be told from a real start at 0.
bool isInteger(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

KNVLCVideoPlayerChapter::KNVLCVideoPlayerChapter(const QString& name, int index, std::optional<int> timeOffset)
    : KNVLCVideoPlayerTrack(name, index)
    , m_timeOffset(timeOffset)
{
}

std::optional<QString> KNVLCVideoPlayerChapter::timeOffsetString() const
{
    if (!m_timeOffset)
        return std::nullopt;
    // Back from seconds to milliseconds, widened first so that the product cannot overflow an int:
    // 75 becomes 75000.
    return fixedStringValue(vlc::Time(qint64(*m_timeOffset) * 1000));
}

std::pair<QList<KNVLCVideoPlayerChapterPtr>, KNVLCVideoPlayerChapterPtr>
KNVLCVideoPlayerChapter::buildChapterList(int count, const QList<QVariantMap>& descriptions, int currentIndex)
{
    QList<KNVLCVideoPlayerChapterPtr> chapters;
    KNVLCVideoPlayerChapterPtr current;
    for (int i = 0; i < count; ++i) {
        QString name;
        bool named = false;
        std::optional<int> offset;
        // There may be fewer descriptions than chapters; the remaining chapters get a numbered
        // name and no start.
        if (i < descriptions.size()) {
            const QVariantMap& description = descriptions.at(i);
            const QVariant nameValue = description.value(QStringLiteral("name"));
            if (nameValue.metaType().id() == QMetaType::QString) {
                name = trimmedName(nameValue.toString());
                named = true;
            }
            const QVariant offsetValue = description.value(QStringLiteral("timeOffset"));
            // Division drops the part of a second: 61999 ms is kept as 61.
            if (isInteger(offsetValue))
                offset = int(offsetValue.toLongLong() / 1000);
        }
        // Tests the flag, not the text, so a name that is empty after trimming stays empty and is
        // not numbered.
        if (!named) {
            // The number is put in place of the format's placeholder here, so
            // a translation never acts as a printf format.
            name = QCoreApplication::translate("Vantroc", "Chapter %d");
            name.replace(QLatin1String("%d"), QString::number(i + 1));
        }
        // The constructor is private, which rules out std::make_shared.
        KNVLCVideoPlayerChapterPtr chapter(new KNVLCVideoPlayerChapter(name, i, offset));
        // A currentIndex outside 0..count-1, such as -1, matches nothing and leaves the current
        // chapter null.
        if (!current && i == currentIndex)
            current = chapter;
        chapters.append(chapter);
    }
    return {chapters, current};
}
