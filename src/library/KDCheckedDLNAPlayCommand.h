#pragma once

#include "browser/KDCommand.h"

// Plays a media server's item kept in favourites or history only once the
// server confirms it: the stored address and ids may name another item after
// the server renumbered its objects. The tapped record's item (its id read
// from the stored DIDL-Lite) is asked for (BrowseMetadata); when the server
// has no such item, or names it otherwise, an alert says the item moved and
// points to "Fix Alias...", and nothing plays. When there is nothing to ask
// (no item id, the server is not known by its name) or no answer comes, the
// wrapped command plays as before. Takes the wrapped command's type and name.
class KDCheckedDLNAPlayCommand : public KDCommand {
public:
    static std::shared_ptr<KDCheckedDLNAPlayCommand> commandWithCommand(const KDCommandPtr& command);

    KDCommandPtr command() const { return m_command; }

    using KDCommand::executeWithMedia;
    void executeWithMedia(const KDMediaInfoPtr& media) override;
    void executeWithArray(const QList<KDMediaInfoPtr>& array) override;
    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;
    void addToMediaArray(const QList<KDMediaInfoPtr>& array) override;

    // The id of the item a stored DIDL-Lite describes ("" without one).
    static QString itemIDOfDidl(const QString& didl);

private:
    // Runs `play` once `record` was confirmed (or could not be asked).
    void checkThen(const KDMediaInfoPtr& record, std::function<void()> play);

    KDCommandPtr m_command;
};
