#pragma once

#include "browser/KDCommand.h"

#include <QString>

// "Delete" of a Documents file or folder row: after a confirmation, removes
// the folder with everything in it, or the record's file with its subtitle
// files (except those another video of the folder uses too). A failure shows
// the error "Could not delete \"<name>\"". The open list sees the change
// through its file monitor.
class KDDeleteLocalCommand : public KDCommand {
public:
    KDDeleteLocalCommand();

    // A command acting on the folder `folder` (relative to Documents).
    static std::shared_ptr<KDDeleteLocalCommand> commandWithFolder(const QString& folder);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }

    // Asks in an alert on the top-most screen, then deletes.
    void executeWithMedia(const KDMediaInfoPtr& media) override;

    // What the Delete button does.
    void deleteItem(const KDMediaInfoPtr& media);

    // The name the question and the error show: the folder's last component
    // without type suffix, or the record's file name.
    QString displayName(const KDMediaInfoPtr& media) const;

private:
    QString m_folder;
};
