#pragma once

#include "model/KNVideoID.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/foundation/KeyedArchiver.h"

#include <memory>
#include <optional>

// One stored played-time record: the remembered info, when it last changed
// (seconds since 1 January 2001 UTC) and the name identity it was made with.
// Kept by keyed archiving under the class name "KNVideoTime"; archives of
// older editions name it "KDVideoTime" or "KTVVideoTime".
class KNVideoTime : public foundation::Coding {
public:
    KNVideoTime();

    KNVideoTimeInfoPtr info() const { return m_info; }
    double update() const { return m_update; }
    void setUpdate(double v) { m_update = v; }
    KNNameIDPtr nameID() const { return m_nameID; }
    void setNameID(KNNameIDPtr v) { m_nameID = std::move(v); }

    // Each given value replaces its field (time and duration as 32-bit
    // integers); an empty one leaves it. `update` becomes `updateTime` always.
    void updateWithTime(std::optional<qint64> time, std::optional<qint64> duration,
                        std::optional<qint64> audioTrackId, std::optional<qint64> subtitlesTrackId,
                        double updateTime);

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static std::shared_ptr<KNVideoTime> initWithCoder(foundation::KeyedUnarchiver& coder);
    // Registers the decoder under "KNVideoTime" and the older names; safe to
    // call any number of times.
    static void registerArchiveClass();

    // Now, in seconds since 1 January 2001 UTC.
    static double currentTime();
    // A number of a stored value (integer or real); empty for anything else.
    static std::optional<qint64> numberValue(const QVariant& value);
    // A 64-bit number clamped into the 32-bit range.
    static qint32 clampToInt32(qint64 value);

private:
    KNVideoTimeInfoPtr m_info;
    double m_update = 0;
    KNNameIDPtr m_nameID;
};

using KNVideoTimePtr = std::shared_ptr<KNVideoTime>;
