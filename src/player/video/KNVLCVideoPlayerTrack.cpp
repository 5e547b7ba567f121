/*
 * Pairs the engine's parallel lists of track names and ids into track objects, and picks the track
 * whose name best fits a preferred language. The ids decide how many tracks there are; names only
 * label them.
 */
#include "player/video/KNVLCVideoPlayerTrack.h"

#include "model/KNMediaFormats.h"

#include <QCoreApplication>

KNVLCVideoPlayerTrack::KNVLCVideoPlayerTrack(const QString& name, int index)
    : m_name(name)
    , m_index(index)
{
}

std::pair<QList<KNVLCVideoPlayerTrackPtr>, KNVLCVideoPlayerTrackPtr>
KNVLCVideoPlayerTrack::buildTrackList(const QStringList& names, const QList<int>& ids, int currentId)
{
    QList<KNVLCVideoPlayerTrackPtr> tracks;
    KNVLCVideoPlayerTrackPtr current;
    tracks.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString name = i < names.size() ? names.at(i)
                                              : QCoreApplication::translate("Vantroc", "Track");
        auto track = std::make_shared<KNVLCVideoPlayerTrack>(name, ids.at(i));
        // Compares ids, not positions: with ids {-1, 3, 5} and currentId 3 the second track is
        // current. An unknown id leaves the current track null.
        if (!current && track->index() == currentId)
            current = track;
        tracks.append(track);
    }
    return {tracks, current};
}

std::optional<int> KNVLCVideoPlayerTrack::bestLanguageMatch(const QList<int>& ids, const QStringList& names,
                                                           const QStringList& valueComponents)
{
    const qsizetype n = std::min(ids.size(), names.size());
    int bestScore = 0;
    std::optional<int> bestId;
    for (qsizetype i = 0; i < n; ++i) {
        const int score = matchesWords(valueComponents, names.at(i));
        // Strictly greater, so an equal later score does not displace the earlier track, and a
        // score of 0 is not taken.
        if (score > bestScore) {
            bestScore = score;
            bestId = ids.at(i);
        }
    }
    return bestScore > 0 ? bestId : std::nullopt;
}
