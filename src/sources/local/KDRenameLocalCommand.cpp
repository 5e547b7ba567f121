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
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

namespace {

void showRenameError(const QString& oldName)
{
    KNAlertUtils::showError(foundation::localized("Could not rename \"%@\"").replace(QLatin1String("%@"), oldName));
}

// The parent of a relative folder path ("" for a top-level folder) and its
// last component.
QString parentOf(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : folder.left(slash);
}

QString lastComponentOf(const QString& folder)
{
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
    auto command = std::make_shared<KDRenameLocalCommand>();
    command->setFolder(folder);
    return command;
}

QString KDRenameLocalCommand::oldName(const KDMediaInfoPtr& media) const
{
    if (!m_folder.isEmpty())
        return KDFilesList::normalizedFolderName(lastComponentOf(m_folder), nullptr, nullptr);
    return media ? fileNameDeletingExtension(media->filename()) : QString();
}

void KDRenameLocalCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    if (m_folder.isEmpty() && !media)
        return;
    const QString name = oldName(media);
    auto* alert = new KDAlertController(foundation::localized("Rename"), QString(), ui::AlertController::StyleAlert);
    alert->addTextField([name](QLineEdit* field) { field->setText(name); });
    QPointer<KDAlertController> guard(alert);
    auto self = std::static_pointer_cast<KDRenameLocalCommand>(shared_from_this());
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    alert->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized("OK"), ui::AlertAction::StyleDefault, [self, media, guard] {
            // The alert is released only later, so its field is still there.
            const QList<QLineEdit*> fields = guard ? guard->textFields() : QList<QLineEdit*>();
            self->renameTo(media, fields.isEmpty() ? QString() : fields.first()->text());
        }));

    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(alert, true)) {
        qWarning().noquote() << "[KDRenameLocalCommand] no screen to ask for the new name of" << name;
        delete alert;
    }
}

void KDRenameLocalCommand::renameTo(const KDMediaInfoPtr& media, const QString& newName)
{
    const QString old = oldName(media);
    if (!KDLocalFileOperations::isValidName(newName)) {
        qWarning().noquote() << "[KDRenameLocalCommand] refusing the name" << newName << "for" << old;
        showRenameError(old);
        return;
    }
    if (!m_folder.isEmpty())
        renameFolder(old, newName);
    else if (media)
        renameFile(media, old, newName);
}

void KDRenameLocalCommand::renameFolder(const QString& oldName, const QString& newName)
{
    QString suffix;
    KDFilesList::normalizedFolderName(lastComponentOf(m_folder), &suffix, nullptr);
    const QString parent = parentOf(m_folder);
    const QString newFolder = (parent.isEmpty() ? QString() : parent + QLatin1Char('/')) + newName + suffix;
    if (!KDLocalFileOperations::moveItem(KDUtils::documentsFolder(m_folder), KDUtils::documentsFolder(newFolder)))
        showRenameError(oldName);
}

void KDRenameLocalCommand::renameFile(const KDMediaInfoPtr& media, const QString& oldName, const QString& newName)
{
    const QString extension = fileNameExtension(media->filename());
    const QString path = KDLocalFileOperations::localPath(media->url());
    if (path.isEmpty()) {
        showRenameError(oldName);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    const QString newFile = extension.isEmpty() ? newName : newName + QLatin1Char('.') + extension;
    // Decided before the move, while the folder still shows the video under
    // its old name.
    const QList<QString> subtitles = KDLocalFileOperations::subtitlesOwnedByVideo(path, media->subtitles());
    if (!KDLocalFileOperations::moveItem(path, folder + newFile)) {
        showRenameError(oldName);
        return;
    }

    // The subtitles follow under the new base name; a failed move leaves that
    // subtitle where it was.
    const QString base = folder + fileNameDeletingExtension(newFile);
    if (subtitles.size() == 1) {
        const QString& subtitle = subtitles.first();
        const QString ext = fileNameExtension(QFileInfo(subtitle).fileName());
        KDLocalFileOperations::moveItem(subtitle, ext.isEmpty() ? base : base + QLatin1Char('.') + ext);
        return;
    }
    int counter = 1;
    for (const QString& subtitle : subtitles) {
        const QString ext = fileNameExtension(QFileInfo(subtitle).fileName());
        KDLocalFileOperations::moveItem(subtitle, base + QString::asprintf(".%03d.", counter) + ext);
        ++counter;
    }
}
