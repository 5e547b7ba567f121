#pragma once

#include <QList>

#include <memory>

class KDMediaInfo;

// A shuffled copy of `list` (which is left unchanged): when 0 <= start <
// count, the record at `start` leads and the rest follow in a uniformly random
// order; otherwise the whole list is shuffled. An unbiased Fisher-Yates pass
// over the system's random source; fewer than two records come back as given.
// Used by the music queues and the video shuffle command.
QList<std::shared_ptr<KDMediaInfo>> shuffledMediaItems(qint64 start, const QList<std::shared_ptr<KDMediaInfo>>& list);
