/*
 * Downloads a set of files into one new folder and derives the folder's state from theirs. start()
 * makes the folder before any file starts, and parentFolderName() then hands out its name.
 * Transfer events are offered to the files in turn, while downloadStateUpdated() makes the record
 * count all its files again. A null m_folderName means that no folder is held, and restart(),
 * cancel() and deleteFolder() all branch on it. Decoding an archive links the files to their
 * parent again and works out state and progress anew.
 */
#include "library/KDFolderDownload.h"

#include "library/KDDownloadFiles.h"
#include "library/KDDownloaderUI.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "model/KNUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString suffixForMediaType(qint32 mediaType)
{
    switch (mediaType) {
    case 100:
        return QStringLiteral(".music");
    case 101:
        return QStringLiteral(".images");
    case 102:
        return QStringLiteral(".videos");
    // Any other media type adds no suffix, so the folder gets the plain name.
    default:
        return QString();
    }
}

QString countText(qsizetype done, qsizetype all)
{
    return QStringLiteral("%1 / %2").arg(done).arg(all);
}

} // namespace

KDFolderDownload::KDFolderDownload() = default;

KDFolderDownload::~KDFolderDownload()
{
    // The files are shared and may outlive this record, while their parent pointer is a raw one
    // that would dangle. The check leaves alone a file that has since been given another parent.
    for (const KDFileDownloadPtr& file : std::as_const(m_files))
        if (file->parentDelegate() == this)
            file->setParentDelegate(nullptr);
}

std::shared_ptr<KDFolderDownload> KDFolderDownload::folderDownloadWithName(const QString& name, qint32 mediaType,
                                                                           const QList<KDFileDownloadPtr>& files)
{
    auto record = std::make_shared<KDFolderDownload>();
    record->m_name = downloadfiles::safeComponent(KNUtils::fixFilenameChars(name));
    record->m_files = files;
    record->m_mediaType = mediaType;
    // The files get a raw pointer back, so they do not keep this record alive.
    for (const KDFileDownloadPtr& file : files)
        file->setParentDelegate(record.get());
    record->m_state = KDDownloadStateRunning;
    return record;
}

void KDFolderDownload::downloadStateUpdated(KDFileDownload*)
{
    updateProgress();
}

void KDFolderDownload::showError()
{
    KDDownloaderUI::showErrorWithName(m_name);
}

bool KDFolderDownload::createFolder()
{
    // For media type 102 the suffixes tried are ".videos", then " (2).videos", " (3).videos" and
    // so on, until mkdir makes a folder. The number goes before the kind suffix, so the name still
    // ends in ".videos".
    const QString suffix = suffixForMediaType(m_mediaType);
    m_folderName = downloadfiles::fittedName(m_name, suffix);
    int counter = 2;
    for (;;) {
        const QByteArray path = QFile::encodeName(KDUtils::documentsFile(m_folderName));
        // mkdir fails on anything already there, so no other folder is taken over.
        if (::mkdir(path.constData(), 0755) == 0)
            return true;
        // EEXIST only means that the name is taken. Another error, such as a missing permission,
        // would likely come back for the next name too, so the loop ends instead of running on.
        if (errno != EEXIST)
            break;
        m_folderName = downloadfiles::fittedName(m_name, QStringLiteral(" (%1)%2").arg(counter++).arg(suffix));
    }
    // Null again, so that restart() tries the whole start() once more and cancel() looks for no
    // folder.
    m_folderName.clear();
    KNAlertUtils::showError(foundation::localized("Could not create folder"));
    return false;
}

void KDFolderDownload::deleteFolder()
{
    if (m_folderName.isNull())
        return;
    // The saved files go first, because rmdir fails on a folder that still holds something.
    for (const KDFileDownloadPtr& file : std::as_const(m_files))
        file->deleteSavedFiles();
    // Only an empty folder goes: whatever else the user put there stays.
    QDir().rmdir(KDUtils::documentsFile(m_folderName));
    // With the name null, a later restart() makes a new folder instead of relying on the removed
    // one.
    m_folderName.clear();
}

void KDFolderDownload::updateProgress()
{
    // Counts from scratch at each call, so repeated reports from one file cannot count it twice.
    // With 4 files, 3 completed and 1 failed give 0.75, "3 / 4" and the failed state, and the
    // folder stays. With 3 completed and 1 still running, the state is left as it was.
    qsizetype done = 0;
    qsizetype failed = 0;
    for (const KDFileDownloadPtr& file : std::as_const(m_files)) {
        if (file->state() == KDDownloadStateCompleted)
            ++done;
        else if (file->state() == KDDownloadStateFailed)
            ++failed;
    }
    const qsizetype all = m_files.size();
    m_progress = all > 0 ? float(done) / float(all) : 1;
    m_progressText = countText(done, all);
    // Tested first, so the next branch is reached only when at least one file has failed. An empty
    // file list also ends here, as completed with progress 1.
    if (done == all) {
        m_state = KDDownloadStateCompleted;
    } else if (done + failed == all) {
        m_state = KDDownloadStateFailed;
        if (done == 0)
            deleteFolder();
    }
    notifyDelegate();
}

void KDFolderDownload::start()
{
    if (createFolder()) {
        // State and totals are set before the first file starts, so a report that arrives during a
        // file's start() is not overwritten afterwards.
        m_state = KDDownloadStateRunning;
        m_progress = 0;
        m_progressText = countText(0, m_files.size());
        for (const KDFileDownloadPtr& file : std::as_const(m_files))
            file->start();
    } else {
        // No file is started without a folder. The bar is shown full, with "Error" in place of the
        // count.
        m_state = KDDownloadStateFailed;
        m_progress = 1;
        m_progressText = foundation::localized("Error");
    }
}

void KDFolderDownload::restart()
{
    if (m_state == KDDownloadStateCompleted)
        return;
    // There is no folder when making it failed or when deleteFolder() removed it after every file
    // had failed, so the download begins again from the top.
    if (m_folderName.isNull()) {
        start();
        return;
    }
    // updateProgress() only ever moves the state to completed or failed, so a failed record has to
    // be set back to running here.
    m_state = KDDownloadStateRunning;
    for (const KDFileDownloadPtr& file : std::as_const(m_files))
        file->restart();
    updateProgress();
}

void KDFolderDownload::cancel()
{
    // All files are cancelled before any saved file is removed, and the folder comes last because
    // it must be empty to go.
    for (const KDFileDownloadPtr& file : std::as_const(m_files))
        file->cancel();
    if (m_folderName.isNull())
        return;
    for (const KDFileDownloadPtr& file : std::as_const(m_files))
        file->deleteSavedFiles();
    QDir().rmdir(KDUtils::documentsFile(m_folderName));
}

bool KDFolderDownload::addDataToTask(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                                     qint64 bytesWritten, qint64 bytesExpectedToWrite)
{
    // The first file that returns true has claimed the task and ends the search. False tells the
    // caller that the task belongs to no file of this folder. The completed and failed events
    // below are passed on in the same way.
    for (const KDFileDownloadPtr& file : std::as_const(m_files))
        if (file->addDataToTask(task, session, bytesWritten, bytesExpectedToWrite))
            return true;
    return false;
}

bool KDFolderDownload::taskCompleted(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                                     const QString& fileLocation)
{
    for (const KDFileDownloadPtr& file : std::as_const(m_files))
        if (file->taskCompleted(task, session, fileLocation))
            return true;
    return false;
}

bool KDFolderDownload::taskFailed(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                                  const QString& reason)
{
    for (const KDFileDownloadPtr& file : std::as_const(m_files))
        if (file->taskFailed(task, session, reason))
            return true;
    return false;
}

QList<KDFileDownload*> KDFolderDownload::fileDownloads()
{
    // The pointers are borrowed: they stay valid only as long as something, such as this record,
    // keeps the files.
    QList<KDFileDownload*> all;
    for (const KDFileDownloadPtr& file : std::as_const(m_files))
        all.append(file.get());
    return all;
}

QString KDFolderDownload::archiveClassName()
{
    return QStringLiteral("KDFolderDownload");
}

QStringList KDFolderDownload::archiveClassChain() const
{
    // Runs from the concrete class up to the root. The first name is the one
    // registerArchiveClass() registers, so the two must stay equal.
    return {archiveClassName(), QStringLiteral("KDDownload"), QStringLiteral("NSObject")};
}

void KDFolderDownload::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    // The base keys are written first, then the three keys that registerArchiveClass() reads back.
    // A key renamed on one side only would lose its value on loading.
    KDDownload::encodeWithCoder(coder);
    QVariantList files;
    for (const KDFileDownloadPtr& file : m_files)
        files.append(QVariant::fromValue<foundation::CodingPtr>(file));
    coder.encodeObject(QVariant(files), QStringLiteral("files"));
    coder.encodeInt32(m_mediaType, QStringLiteral("mediaType"));
    coder.encodeString(m_folderName, QStringLiteral("folderName"));
}

void KDFolderDownload::registerArchiveClass()
{
    foundation::KeyedUnarchiver::registerClass(archiveClassName(), [](foundation::KeyedUnarchiver& coder) {
        auto record = std::make_shared<KDFolderDownload>();
        record->decodeBase(coder);
        // Entries that are not file downloads are dropped, so the counts below cover only the
        // files really restored.
        for (const QVariant& item : coder.decodeObject(QStringLiteral("files")).toList())
            if (auto file = foundation::archivedObjectCast<KDFileDownload>(item))
                record->m_files.append(file);
        record->m_mediaType = coder.decodeInt32(QStringLiteral("mediaType"));
        record->m_folderName = coder.decodeString(QStringLiteral("folderName"));

        qsizetype running = 0;
        qsizetype done = 0;
        qsizetype failed = 0;
        for (const KDFileDownloadPtr& file : std::as_const(record->m_files)) {
            // The decoded files are new objects, so each needs its raw parent pointer set again.
            file->setParentDelegate(record.get());
            if (file->state() == KDDownloadStateRunning)
                ++running;
            else if (file->state() == KDDownloadStateCompleted)
                ++done;
            else if (file->state() == KDDownloadStateFailed)
                ++failed;
        }
        const qsizetype all = record->m_files.size();
        // Applies the failure rule of updateProgress() without notifying a delegate. With 3 files,
        // 2 completed and 1 failed turn a running folder into a failed one that keeps its folder;
        // one file still running leaves it running.
        if (record->m_state == KDDownloadStateRunning && failed > 0 && running == 0) {
            record->m_state = KDDownloadStateFailed;
            if (done == 0)
                record->deleteFolder();
            // The message waits for a later turn of the main queue, after this decoding step. The
            // weak pointer lets the record be destroyed meanwhile, and then nothing is shown.
            std::weak_ptr<KDDownload> weak = record;
            foundation::Dispatch::mainAsync([weak] {
                if (auto self = std::static_pointer_cast<KDFolderDownload>(weak.lock()))
                    self->showError();
            });
        }
        if (record->m_state == KDDownloadStateFailed) {
            record->m_progress = 1;
            record->m_progressText = foundation::localized("Error");
        } else {
            // With 1 of 4 files completed this gives 0.25 and "1 / 4". The test of `all` avoids
            // dividing by zero for an empty list.
            record->m_progress = record->m_state == KDDownloadStateCompleted ? 1 : (all > 0 ? float(done) / float(all) : 0);
            record->m_progressText = countText(done, all);
        }
        return std::static_pointer_cast<foundation::Coding>(record);
    });
}
