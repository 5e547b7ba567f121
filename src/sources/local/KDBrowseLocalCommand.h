#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

// Opens a folder of the Documents folder as a list of one kind of media (or
// of every kind) in the next column. For now that column is an empty list.
class KDBrowseLocalCommand : public KDCommand {
public:
    // Kinds of media listed; a bit set.
    enum BrowseType : qint32 {
        BrowseTypeMusic = 1,
        BrowseTypeVideos = 2,
        BrowseTypeImages = 4,
        BrowseTypeAll = 7,
    };

    KDBrowseLocalCommand();

    // A new command for `folder` (relative to Documents; null for the root
    // of the kind).
    static std::shared_ptr<KDBrowseLocalCommand> commandWithFolder(const QString& folder, qint32 browseType);
    static std::shared_ptr<KDBrowseLocalCommand> musicCommandWithFolder(const QString& folder);
    static std::shared_ptr<KDBrowseLocalCommand> videoCommandWithFolder(const QString& folder);
    static std::shared_ptr<KDBrowseLocalCommand> imageCommandWithFolder(const QString& folder);

    qint32 browseType() const { return m_browseType; }
    void setBrowseType(qint32 browseType) { m_browseType = browseType; }
    QString folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    qint32 m_browseType = BrowseTypeAll;
    QString m_folder;
};
