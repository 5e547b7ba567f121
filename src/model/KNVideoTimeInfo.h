#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>

// What is remembered of one played video: the position, the length and the
// chosen audio and subtitle tracks.
class KNVideoTimeInfo {
public:
    qint32 time() const { return m_time; } // played position in whole seconds
    void setTime(qint32 v) { m_time = v; }
    qint32 duration() const { return m_duration; } // length in whole seconds
    void setDuration(qint32 v) { m_duration = v; }
    std::optional<qint64> audioTrackId() const { return m_audioTrackId; }
    void setAudioTrackId(std::optional<qint64> v) { m_audioTrackId = v; }
    std::optional<qint64> subtitlesTrackId() const { return m_subtitlesTrackId; }
    void setSubtitlesTrackId(std::optional<qint64> v) { m_subtitlesTrackId = v; }

    // Watched to the end: within 5 seconds of the end, or at 98 per cent of
    // the length or later.
    bool isFinished() const;
    // Where to resume, as a fraction of the duration (2 seconds before the
    // saved position); 0 starts from the beginning.
    float resumePosition() const;

private:
    qint32 m_time = 0;
    qint32 m_duration = 0;
    std::optional<qint64> m_audioTrackId;
    std::optional<qint64> m_subtitlesTrackId;
};

using KNVideoTimeInfoPtr = std::shared_ptr<KNVideoTimeInfo>;
