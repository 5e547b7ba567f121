/*
 * Keeps the playback position, duration and track choices of a video and moves them to and from a
 * keyed archive. The values live in a shared info object that the constructor creates and the
 * other methods use without a null check. Updates clamp times to 32 bits, and decoding passes
 * track ids through numberValue(), so odd stored types do not reach the record. Encoding and
 * decoding must keep using the same keys.
 */
#include "model/KNVideoTime.h"

#include <QVariant>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

// An unset id becomes an invalid variant, which numberValue() reads as nullopt, so "no choice"
// stays distinct from track 0.
QVariant trackValue(const std::optional<qint64>& id)
{
    return id ? QVariant(*id) : QVariant();
}

} // namespace

KNVideoTime::KNVideoTime()
    : m_info(std::make_shared<KNVideoTimeInfo>())
{
}

// Saturates where a bare cast would wrap: 3000000000 gives 2147483647, not a negative time.
qint32 KNVideoTime::clampToInt32(qint64 value)
{
    if (value > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (value < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(value);
}

std::optional<qint64> KNVideoTime::numberValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        return v > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        if (std::isnan(v))
            return std::nullopt;
        // As a double this constant rounds up to 2^63, the first value that no longer fits, hence
        // >=. Casting an out-of-range double or a NaN is undefined, so both are dealt with before
        // the cast, which drops the fraction (12.9 gives 12).
        if (v >= 9223372036854775807.0)
            return std::numeric_limits<qint64>::max();
        if (v <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(v);
    }
    default:
        return std::nullopt;
    }
}

// An argument without a value leaves the stored field as it was, so callers can update the
// position alone; the update time is replaced on every call.
void KNVideoTime::updateWithTime(std::optional<qint64> time, std::optional<qint64> duration,
                                 std::optional<qint64> audioTrackId, std::optional<qint64> subtitlesTrackId,
                                 double updateTime)
{
    if (time)
        m_info->setTime(clampToInt32(*time));
    if (duration)
        m_info->setDuration(clampToInt32(*duration));
    if (audioTrackId)
        m_info->setAudioTrackId(audioTrackId);
    if (subtitlesTrackId)
        m_info->setSubtitlesTrackId(subtitlesTrackId);
    m_update = updateTime;
}

// Seconds since the start of 2001 UTC, with fraction: Unix time 978307260 gives 60.
double KNVideoTime::currentTime()
{
    using namespace std::chrono;
    const double unixSeconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return unixSeconds - kReferenceDateOffset;
}

QStringList KNVideoTime::archiveClassChain() const
{
    return {QStringLiteral("KNVideoTime"), QStringLiteral("NSObject")};
}

void KNVideoTime::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeInt32(m_info->time(), QStringLiteral("time"));
    coder.encodeInt32(m_info->duration(), QStringLiteral("duration"));
    coder.encodeObject(trackValue(m_info->audioTrackId()), QStringLiteral("audioTrackId"));
    coder.encodeObject(trackValue(m_info->subtitlesTrackId()), QStringLiteral("subtitlesTrackId"));
    coder.encodeDouble(m_update, QStringLiteral("update"));
    // The key is written only when there is a name identity. It is stored as text such as
    // "Movie/700", which nameIDWithStringValue() splits at the last "/" when the record is read
    // back.
    if (m_nameID)
        coder.encodeString(m_nameID->stringValue(), QStringLiteral("nameID"));
}

std::shared_ptr<KNVideoTime> KNVideoTime::initWithCoder(foundation::KeyedUnarchiver& coder)
{
    auto record = std::make_shared<KNVideoTime>();
    record->m_info->setTime(coder.decodeInt32(QStringLiteral("time")));
    record->m_info->setDuration(coder.decodeInt32(QStringLiteral("duration")));
    record->m_info->setAudioTrackId(numberValue(coder.decodeObject(QStringLiteral("audioTrackId"))));
    record->m_info->setSubtitlesTrackId(numberValue(coder.decodeObject(QStringLiteral("subtitlesTrackId"))));
    record->m_update = coder.decodeDouble(QStringLiteral("update"));
    record->m_nameID = KNNameID::nameIDWithStringValue(coder.decodeString(QStringLiteral("nameID")));
    return record;
}

void KNVideoTime::registerArchiveClass()
{
    static std::once_flag once;
    // Repeated or concurrent calls register the class once. The name must stay the same as the
    // first one in archiveClassChain().
    std::call_once(once, [] {
        foundation::KeyedUnarchiver::registerClass(
            QStringLiteral("KNVideoTime"),
            [](foundation::KeyedUnarchiver& coder) { return foundation::CodingPtr(initWithCoder(coder)); },
            {QStringLiteral("KDVideoTime"), QStringLiteral("KTVVideoTime")});
    });
}
