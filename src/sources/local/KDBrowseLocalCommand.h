#pragma once

#include "browser/KDCommand.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>

class KDSearchViewCommand;

// Opens a folder of the Documents folder as a list of one kind of media (or
// of every kind) in the next column; with no folder, the root of the kind,
// which also offers the other local sources of that kind.
class KDBrowseLocalCommand : public KDCommand {
public:
    // Kinds of media listed; a bit set.
    enum BrowseType : qint32 {
        BrowseTypeMusic = 1,
        BrowseTypeVideos = 2,
        BrowseTypeImages = 4,
        BrowseTypeAll = 7,
    };

    KDBrowseLocalCommand(); // type 0, "Open"

    // A new command for `folder` (relative to Documents; null for the root
    // of the kind).
    static std::shared_ptr<KDBrowseLocalCommand> commandWithFolder(const QString& folder, qint32 browseType);
    // The same for a folder given as the file system's bytes.
    static std::shared_ptr<KDBrowseLocalCommand> commandWithFolderPath(const QByteArray& folderPath,
                                                                       qint32 browseType);
    // Every kind (a folder opened from a favourite).
    static std::shared_ptr<KDBrowseLocalCommand> commandWithFolder(const QString& folder);
    static std::shared_ptr<KDBrowseLocalCommand> musicCommandWithFolder(const QString& folder);
    static std::shared_ptr<KDBrowseLocalCommand> videoCommandWithFolder(const QString& folder);
    static std::shared_ptr<KDBrowseLocalCommand> imageCommandWithFolder(const QString& folder);

    qint32 browseType() const { return m_browseType; }
    void setBrowseType(qint32 browseType) { m_browseType = browseType; }
    // The decoded text of folderPath().
    QString folder() const { return QFile::decodeName(m_folderPath); }
    void setFolder(const QString& folder) { m_folderPath = QFile::encodeName(folder); }
    // The folder as the file system's bytes, which need not be valid UTF-8.
    QByteArray folderPath() const { return m_folderPath; }
    void setFolderPath(const QByteArray& folderPath) { m_folderPath = folderPath; }

    // A KDPlainCollectionViewHolder over a new KDBrowseLocalLoader, with the
    // show/hide commands of the root entries beside its search bar at a root.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

    // The search-bar commands of the list: one "Show (...)" / "Hide (...)"
    // switch per root entry at the root of a single kind; none for a folder
    // or for every kind.
    QList<std::shared_ptr<KDSearchViewCommand>> searchViewCommands() const;

private:
    qint32 m_browseType = BrowseTypeAll;
    QByteArray m_folderPath;
};
