#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class KNVLCVideoPlayerTrack;
using KNVLCVideoPlayerTrackPtr = std::shared_ptr<KNVLCVideoPlayerTrack>;

// One audio or subtitle track of the running media as the engine lists it:
// its name and its engine id (not a position: subtitles list -1, "no
// subtitles", first). An immutable snapshot; lists are rebuilt from the engine
// every time the settings panel opens.
class KNVLCVideoPlayerTrack {
public:
    KNVLCVideoPlayerTrack(const QString& name, int index);
    virtual ~KNVLCVideoPlayerTrack() = default;

    QString name() const { return m_name; }
    int index() const { return m_index; }

    // One track per id, in the engine's order, named by the name at the same
    // position or "Track" (localised) when the names run out; names beyond the
    // ids are ignored. The current track is the first whose id is currentId.
    static std::pair<QList<KNVLCVideoPlayerTrackPtr>, KNVLCVideoPlayerTrackPtr>
    buildTrackList(const QStringList& names, const QList<int>& ids, int currentId);

    // The id of the first track whose name matches the language words best
    // (whole word 2, word stem 1; ties keep the earlier track); only the first
    // min(ids, names) positions take part; none when nothing scores above 0.
    static std::optional<int> bestLanguageMatch(const QList<int>& ids, const QStringList& names,
                                                const QStringList& valueComponents);

private:
    QString m_name;
    int m_index = 0;
};
