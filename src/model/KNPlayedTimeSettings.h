#pragma once

#include "model/KNVideoID.h"
#include "model/KNVideoTime.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <optional>

// The played-time store: where every played video stopped and which tracks
// were chosen, for at most 500 videos (the least recently updated record
// leaves first). Records are kept by path identity and also found by name
// identity. Every change is mirrored to the cloud store and announced with
// "KNPlayedTimeSettingsUpdated" (value: the video's KNVideoIDPtr).
// Lives on the main thread.
class KNPlayedTimeSettings {
public:
    using Records = QMap<QString, KNVideoTimePtr>; // path identity -> record

    static constexpr int kMaxRecords = 500;

    static KNPlayedTimeSettings& shared();
    // Tests: the next shared() loads from the user defaults again.
    static void resetShared();

    static QString updatedNotification(); // "KNPlayedTimeSettingsUpdated"

    // The newer of the record under the path identity and the newest record
    // with an equal name identity (equal times favour the path); nullptr when
    // neither exists.
    KNVideoTimeInfoPtr videoInfoForVideoID(const KNVideoIDPtr& videoID) const;
    // Records a change of the video (empty values leave their fields), mirrors
    // it, saves and posts the notification.
    void setVideo(const KNVideoIDPtr& videoID, std::optional<qint64> time, std::optional<qint64> duration,
                  std::optional<qint64> audioTrackId, std::optional<qint64> subtitlesTrackId);
    // Forgets every record: the store becomes 500 placeholders, and every
    // former record is announced.
    void resetPlayedTimeRecords();
    // The newest record (update above 0) whose name identity equals `nameID`.
    KNVideoTimePtr timeForNameId(const KNNameIDPtr& nameID) const;

    // For the cloud mirror: the live records, and replacing all of them.
    Records& allRecodrs();
    void replaceRecodrs(const Records& records);

    void save();
    void deleteOldestElement();
    void updateNameToTimeDictionary();
    void addVieoTimeToFilenameDictionary(const KNVideoTimePtr& videoTime);

    KNPlayedTimeSettings();
    KNPlayedTimeSettings(const KNPlayedTimeSettings&) = delete;
    KNPlayedTimeSettings& operator=(const KNPlayedTimeSettings&) = delete;

private:
    void postUpdated(const KNVideoIDPtr& videoID);

    Records m_pathToTimeDictionary;
    QHash<QString, QList<KNVideoTimePtr>> m_filenameToTimeDictionary;
};

Q_DECLARE_METATYPE(KNVideoIDPtr)
