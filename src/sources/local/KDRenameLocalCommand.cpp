/*
 * Renames a Documents folder or a record's file under a name typed into an alert. executeWithMedia
 * presents the alert prefilled by oldName, and its OK action passes the text to renameTo, which
 * checks it and hands over to renameFolder or renameFile. A folder path stored in the command
 * takes precedence over the record throughout. Paths stay raw bytes from end to end; text is used
 * for display and for the typed part of the new name.
 */
#include "sources/local/KDRenameLocalCommand.h"

#include "model/FileNames.h"
#include "model/KDAlertController.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "sources/local/KDFilesList.h"
#include "sources/local/KDLocalFileOperations.h"

#include <QDebug>
#include <QFile>
#include <QLineEdit>
#include <QPointer>

namespace {

void showRenameError(const QString& oldName)
{
    KNAlertUtils::showError(foundation::localized("Could not rename \"%@\"").replace(QLatin1String("%@"), oldName));
}

// The last component of a relative folder path.
QString lastComponentOf(const QString& folder)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text: "Shows/Live" gives
    // "Live", and "Live" stays "Live".
    return folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

KDRenameLocalCommand::KDRenameLocalCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Rename"));
}

std::shared_ptr<KDRenameLocalCommand> KDRenameLocalCommand::commandWithFolder(const QString& folder)
{
    return commandWithFolderPath(QFile::encodeName(folder));
}

std::shared_ptr<KDRenameLocalCommand> KDRenameLocalCommand::commandWithFolderPath(const QByteArray& folderPath)
{
    auto command = std::make_shared<KDRenameLocalCommand>();
    command->setFolderPath(folderPath);
    return command;
}

QString KDRenameLocalCommand::oldName(const KDMediaInfoPtr& media) const
{
    // The folder is tested first, as in renameTo, so the name offered belongs to the item that
    // would be renamed.
    if (!m_folderPath.isEmpty())
        return KDFilesList::normalizedFolderName(lastComponentOf(folder()), nullptr, nullptr);
    return media ? fileNameDeletingExtension(media->filename()) : QString();
}

void KDRenameLocalCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    // With neither a folder nor a record there is nothing to rename, so no alert appears.
    if (m_folderPath.isEmpty() && !media)
        return;
    const QString name = oldName(media);
    auto* alert = new KDAlertController(foundation::localized("Rename"), QString(), ui::AlertController::StyleAlert);
    alert->addTextField([name](QLineEdit* field) { field->setText(name); });
    // The OK action lives inside the alert, so it holds a QPointer, which turns null once the
    // alert is deleted, where a raw pointer would dangle.
    QPointer<KDAlertController> guard(alert);
    // Captured by the OK action to keep the command alive until the user answers. shared_from_this
    // needs the command to be owned by a shared_ptr, as the factory methods arrange.
    auto self = std::static_pointer_cast<KDRenameLocalCommand>(shared_from_this());
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    alert->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized("OK"), ui::AlertAction::StyleDefault, [self, media, guard] {
            // The alert is released only later, so its field is still there.
            const QList<QLineEdit*> fields = guard ? guard->textFields() : QList<QLineEdit*>();
            self->renameTo(media, fields.isEmpty() ? QString() : fields.first()->text());
        }));

    ui::ViewController* top = KNUtils::topViewController();
    // An alert that was not presented has no screen to release it, so it is deleted here.
    if (!top || !top->presentViewController(alert, true)) {
        qWarning().noquote() << "[KDRenameLocalCommand] no screen to ask for the new name of" << name;
        delete alert;
    }
}

void KDRenameLocalCommand::renameTo(const KDMediaInfoPtr& media, const QString& newName)
{
    const QString old = oldName(media);
    // Checked before any path is built from the name; a refused name reaches neither rename
    // method.
    if (!KDLocalFileOperations::isValidName(newName)) {
        qWarning().noquote() << "[KDRenameLocalCommand] refusing the name" << newName << "for" << old;
        showRenameError(old);
        return;
    }
    if (!m_folderPath.isEmpty())
        renameFolder(old, newName);
    else if (media)
        renameFile(media, old, newName);
}

void KDRenameLocalCommand::renameFolder(const QString& oldName, const QString& newName)
{
    // The folder's own bytes: its name need not be valid UTF-8, and only the
    // typed part of the new name is text.
    QString suffix;
    // Only the suffix is wanted here: for Concerts.music it is ".music", so typing "Live" gives
    // "Live.music" below.
    KDFilesList::normalizedFolderName(lastComponentOf(folder()), &suffix, nullptr);
    const QByteArray path = KDUtils::documentsFolderPath(m_folderPath);
    const QByteArray renamed = KDLocalFileOperations::folderOf(path) + '/' + QFile::encodeName(newName + suffix);
    if (!KDLocalFileOperations::moveItem(path, renamed))
        showRenameError(oldName);
}

void KDRenameLocalCommand::renameFile(const KDMediaInfoPtr& media, const QString& oldName, const QString& newName)
{
    // The file's own bytes: its name need not be valid UTF-8, and only the
    // typed part of the new name is text.
    const QByteArray path = KDLocalFileOperations::localPath(media->url());
    // An empty path means the record's URL yields no local file to move.
    if (path.isEmpty()) {
        showRenameError(oldName);
        return;
    }
    // The extension comes without its dot, which is put back only when there is one: Film.mkv
    // renamed to Trip becomes Trip.mkv, while a file named Film becomes just Trip.
    const QByteArray extension = fileNameExtension(KDLocalFileOperations::lastComponentOf(path));
    const QByteArray folder = KDLocalFileOperations::folderOf(path) + '/';
    const QByteArray typed = QFile::encodeName(newName);
    const QByteArray newFile = extension.isEmpty() ? typed : typed + '.' + extension;
    // Decided before the move, while the folder still shows the video under
    // its old name.
    const QList<QByteArray> subtitles = KDLocalFileOperations::subtitlesOwnedByVideo(path, media->subtitles());
    // The video moves first. If that fails, the method returns before touching a subtitle, so
    // video and subtitles still match under the old name.
    if (!KDLocalFileOperations::moveItem(path, folder + newFile)) {
        showRenameError(oldName);
        return;
    }

    // The subtitles follow under the new base name; a failed move leaves that
    // subtitle where it was.
    const QByteArray base = folder + fileNameDeletingExtension(newFile);
    // A single subtitle takes the plain base name: with the video now Trip.mkv, Film.srt becomes
    // Trip.srt.
    if (subtitles.size() == 1) {
        const QByteArray& subtitle = subtitles.first();
        const QByteArray ext = fileNameExtension(KDLocalFileOperations::lastComponentOf(subtitle));
        KDLocalFileOperations::moveItem(subtitle, ext.isEmpty() ? base : base + '.' + ext);
        return;
    }
    // Several subtitles are numbered, since two with the same extension would otherwise want the
    // same name: Trip.001.srt, then Trip.002.srt. The counter advances even after a failed move,
    // so a number reflects the position in the list.
    int counter = 1;
    for (const QByteArray& subtitle : subtitles) {
        const QByteArray ext = fileNameExtension(KDLocalFileOperations::lastComponentOf(subtitle));
        KDLocalFileOperations::moveItem(subtitle, base + QString::asprintf(".%03d.", counter).toLatin1() + ext);
        ++counter;
    }
}
