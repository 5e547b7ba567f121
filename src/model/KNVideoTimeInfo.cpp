/*
 * Judges from a saved position and length whether a video counts as watched and where playback
 * picks up again.
 */
#include "model/KNVideoTimeInfo.h"

bool KNVideoTimeInfo::isFinished() const
{
    // 64-bit arithmetic: no 32-bit time or duration overflows here.
    const qint64 time = m_time;
    const qint64 duration = m_duration;
    if (time + 5 >= duration)
        return true;
    // For 1000 seconds this gives 980, earlier than the 995 of the test above; for 100 seconds
    // that test already passes at 95.
    const qint64 nearlyAll = static_cast<qint64>(double(duration) * 0.98); // integer part
    return time >= nearlyAll;
}

float KNVideoTimeInfo::resumePosition() const
{
    const qint64 start = qint64(m_time) - 2;
    if (start <= 0 || m_duration <= 0 || isFinished())
        return 0.0f;
    return static_cast<float>(double(start) / double(m_duration));
}
