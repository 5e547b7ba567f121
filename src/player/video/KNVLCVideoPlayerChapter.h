#pragma once

#include "player/video/KNVLCVideoPlayerTrack.h"

#include <QVariantMap>

class KNVLCVideoPlayerChapter;
using KNVLCVideoPlayerChapterPtr = std::shared_ptr<KNVLCVideoPlayerChapter>;

// One chapter of the current title: its name, its number counted from 0 (the
// index) and its start in whole seconds when the engine gives one. Made only
// by buildChapterList.
class KNVLCVideoPlayerChapter : public KNVLCVideoPlayerTrack {
public:
    std::optional<int> timeOffset() const { return m_timeOffset; }
    // The start as "mm:ss" (below an hour) or "h:mm:ss"; none without a start.
    std::optional<QString> timeOffsetString() const;

    // `count` chapters numbered 0..count-1. Description i (when there is one)
    // gives "name" (text, blanks and tabs trimmed at both ends; without one the
    // name is "Chapter %d" with i + 1, localised) and "timeOffset" (integer
    // milliseconds, kept as whole seconds; absent otherwise). The current
    // chapter is the one numbered currentIndex, or none.
    static std::pair<QList<KNVLCVideoPlayerChapterPtr>, KNVLCVideoPlayerChapterPtr>
    buildChapterList(int count, const QList<QVariantMap>& descriptions, int currentIndex);

private:
    KNVLCVideoPlayerChapter(const QString& name, int index, std::optional<int> timeOffset);

    std::optional<int> m_timeOffset;
};
