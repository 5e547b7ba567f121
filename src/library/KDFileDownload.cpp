/*
 * Carries one file from its address to the Documents folder, and its subtitles after it. start()
 * asks the URL object for a network address and token, then runs a KDDownloadTask; the session's
 * events come back through addDataToTask(), taskFailed() and taskCompleted(), which turn away
 * tasks that are not this record's. Each of these outcomes updates state, progress and text first
 * and then tells the delegate and the parent. Records are archived with their task, so decoding
 * can tell a transfer that still has a session from one that is lost. Callbacks hold the record
 * weakly, so it must be owned by a shared_ptr.
 */
#include "library/KDFileDownload.h"

#include "library/KDDownloadFiles.h"
#include "library/KDDownloader.h"
#include "library/KDDownloaderUI.h"
#include "model/KDURLsManager.h"
#include "model/KDUtils.h"
#include "model/KNUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>

namespace {

// The localized text is itself the printf format, so a translation must keep one %d and write the
// percent sign as %%.
QString percentText(int percent)
{
    return QString::asprintf(foundation::localized("%d%%").toUtf8().constData(), percent);
}

// "Error", or with the failure's reason after it ("Error: No space left on
// device"), as a failed listing names its reason after its text.
QString errorText(const QString& reason)
{
    const QString error = foundation::localized("Error");
    // Both values go into one arg() call, so a "%1" or "%2" inside the first is not taken for a
    // placeholder.
    return reason.isEmpty() ? error : QStringLiteral("%1: %2").arg(error, reason);
}

// Saved paths are kept relative, and deleteSavedFiles() resolves them against the Documents
// directory of the moment.
QString relativeToDocuments(const QString& path)
{
    return QDir(KDUtils::documentsDirectory()).relativeFilePath(path);
}

} // namespace

KDFileDownload::KDFileDownload() = default;

// Makes the record without starting it: the state is already Running but there is no task, a
// combination that restart() accepts as not yet started. Name and extension are cleaned here
// because taskCompleted() builds the file name from them.
std::shared_ptr<KDFileDownload> KDFileDownload::fileDownloadWithURL(const KNURLPtr& url, const QString& filename,
                                                                    const QString& extension,
                                                                    const QVector<KNURLPtr>& subtitlesURLs)
{
    auto record = std::make_shared<KDFileDownload>();
    record->m_name = downloadfiles::safeComponent(KNUtils::fixFilenameChars(filename));
    record->m_extension = downloadfiles::safeComponent(KNUtils::fixFilenameChars(extension));
    record->m_url = url;
    record->m_subtitlesURLs = subtitlesURLs;
    record->m_state = KDDownloadStateRunning;
    record->m_progress = 0;
    return record;
}

// A record with a parent saves into the parent's folder; one without passes an empty folder name.
QString KDFileDownload::destinationPath(const QString& file) const
{
    return KDUtils::documentsFolder(m_parentDelegate ? m_parentDelegate->parentFolderName() : QString(), file);
}

void KDFileDownload::notifyAll()
{
    notifyDelegate();
    if (m_parentDelegate)
        m_parentDelegate->downloadStateUpdated(this);
}

// A record with a parent raises no alert of its own; the parent hears of the failure through
// downloadStateUpdated().
void KDFileDownload::showError()
{
    if (m_parentDelegate)
        return;
    KDDownloaderUI::showErrorWithName(m_failureReason.isEmpty() ? m_name
                                                                : QStringLiteral("%1: %2").arg(m_name, m_failureReason));
}

// The one path for failures with a reason. Dropping the task first means that late events of the
// old transfer no longer match, and all fields are set before notifyAll() so that listeners read
// the final state. Progress becomes 1, as for a finished download.
void KDFileDownload::fail(const QString& reason)
{
    m_downloadTask.reset();
    m_state = KDDownloadStateFailed;
    m_progress = 1;
    m_failureReason = reason;
    m_progressText = errorText(reason);
    showError();
    notifyAll();
}

void KDFileDownload::start()
{
    m_state = KDDownloadStateRunning;
    m_progress = 0;
    m_progressText = percentText(0);
    // A reason left from an earlier attempt would otherwise be archived if this one is cancelled.
    m_failureReason.clear();
    if (!m_url) {
        fail(foundation::localized("No address"));
        return;
    }
    std::weak_ptr<KDDownload> weak = weak_from_this();
    m_url->generateURLWithCompletion([weak](const QUrl& address, const QString& token) {
        auto self = std::static_pointer_cast<KDFileDownload>(weak.lock());
        // The address may arrive after the record was released or cancelled; no transfer is begun
        // then.
        if (!self || self->m_state != KDDownloadStateRunning)
            return;
        if (address.isEmpty() || !address.isValid()) {
            self->fail(foundation::localized("No address"));
            return;
        }
        self->m_downloadTask = KDDownloadTask::downloadTaskForURL(address, token);
        self->m_downloadTask->resume();
    });
}

// Does nothing for a completed download or one whose task exists. A failed record, or a running
// one without a task, starts again from zero.
void KDFileDownload::restart()
{
    if (m_state == KDDownloadStateCompleted)
        return;
    if (m_state == KDDownloadStateRunning && m_downloadTask)
        return;
    m_downloadTask.reset();
    start();
}

// Ends as Failed so that restart() can pick it up again, but without going through fail(): there
// is no alert, no notification and no reason.
void KDFileDownload::cancel()
{
    if (m_state != KDDownloadStateRunning)
        return;
    m_downloadTask.reset();
    m_state = KDDownloadStateFailed;
}

// Returns the text and writes the bar's position to progress. With a known size, 1 of 3 bytes
// gives 0.33 and "33%", since the percentage is cut off, not rounded.
QString KDFileDownload::progressTextFor(qint64 written, qint64 expected, float* progress)
{
    if (written == 0) {
        *progress = 0;
        return percentText(0);
    }
    // Without a known size the text shows the amount and the bar sweeps from 0 to 0.99 once every
    // 10 MB: 5 MB gives "5.0 MB" and 0.50, 12 MB gives "12 MB" and 0.20.
    if (expected < 1) {
        const double megabytes = double(written) / 1048576.0;
        *progress = float((qint64(megabytes * 10) % 100) / 100.0);
        if (written <= 10485760)
            return QString::asprintf("%.01f MB", megabytes);
        if (written <= 1073741824)
            return QString::asprintf("%lld MB", static_cast<long long>(written / 1048576));
        return QString::asprintf("%.02f GB", double(written) / 1073741824.0);
    }
    *progress = float(double(written) / double(expected));
    return percentText(int(double(written) / double(expected) * 100));
}

bool KDFileDownload::addDataToTask(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                                   qint64 bytesWritten, qint64 bytesExpectedToWrite)
{
    // False means the event belongs to some other record; nothing has been changed.
    if (!m_downloadTask || !m_downloadTask->isEqualToTask(task, session))
        return false;
    m_progressText = progressTextFor(bytesWritten, bytesExpectedToWrite, &m_progress);
    notifyAll();
    return true;
}

bool KDFileDownload::taskFailed(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                                const QString& reason)
{
    if (!m_downloadTask || !m_downloadTask->isEqualToTask(task, session))
        return false;
    fail(reason);
    return true;
}

// Has no task to compare, unlike taskFailed(), so it fails the record whatever its state; the
// caller must have picked the right one.
void KDFileDownload::transferLost()
{
    fail(foundation::localized("The transfer was lost"));
}

bool KDFileDownload::taskCompleted(const net::URLSessionTaskPtr& task, net::BackgroundURLSession* session,
                                   const QString& fileLocation)
{
    if (!m_downloadTask || !m_downloadTask->isEqualToTask(task, session))
        return false;
    // The transfer ended well: its wrapper goes without cancelling anything.
    m_downloadTask.reset();

    const QString extension = QStringLiteral(".") + m_extension;
    QString baseName = downloadfiles::fittedName(m_name, QString());
    QString destination = destinationPath(downloadfiles::fittedName(m_name, extension));
    int counter = 2;
    QString reason;
    // Looks for a free name: "Film.mkv", then "Film (2).mkv", "Film (3).mkv" and so on. baseName
    // follows along without the extension, so the subtitles are named after the file as saved.
    for (;;) {
        // exists() follows links and is false for a dangling one, so the link itself is tested
        // too.
        if (!QFileInfo::exists(destination) && !QFileInfo(destination).isSymLink()) {
            const downloadfiles::MoveResult result = downloadfiles::moveWithoutReplacing(fileLocation, destination, &reason);
            if (result == downloadfiles::MoveResult::Moved)
                break;
            // An empty destination marks the failure for the test after the loop. Any result other
            // than Moved or Failed goes on to the next number.
            if (result == downloadfiles::MoveResult::Failed) {
                destination.clear();
                break;
            }
        }
        const QString counted = QStringLiteral(" (%1)").arg(counter++);
        baseName = downloadfiles::fittedName(m_name, counted);
        destination = destinationPath(downloadfiles::fittedName(m_name, counted + extension));
    }
    if (destination.isEmpty()) {
        fail(reason);
        // Still true: the task was this record's, even though its file could not be saved.
        return true;
    }
    m_savedPaths.append(relativeToDocuments(destination));
    // Subtitles are fetched on their own after this; the record completes at once and a subtitle
    // that fails does not change its state.
    fetchSubtitles(baseName);
    m_state = KDDownloadStateCompleted;
    m_progress = 1;
    m_progressText = percentText(100);
    notifyAll();
    return true;
}

// Counter 0 asks for the plain "Film.srt" and falls back to numbers if that exists; from 1 on the
// names are "Film.001.srt", "Film.002.srt". The counter is advanced for the caller, because names
// already given out in the same batch may not be on disk yet.
QString KDFileDownload::generateSubtitlesName(int& counter, const QString& filename) const
{
    if (counter == 0) {
        const QString candidate = downloadfiles::fittedName(filename, QStringLiteral(".srt"));
        if (!QFileInfo::exists(destinationPath(candidate)))
            return candidate;
        counter = 1;
    }
    for (;;) {
        const QString candidate = downloadfiles::fittedName(filename, QString::asprintf(".%.03d.srt", counter));
        counter += 1;
        if (!QFileInfo::exists(destinationPath(candidate)))
            return candidate;
    }
}

void KDFileDownload::fetchSubtitles(const QString& baseName)
{
    // A single subtitle gets the plain name, several are numbered from 001. Null entries count
    // towards the size but use up no number.
    int counter = m_subtitlesURLs.size() > 1 ? 1 : 0;
    std::weak_ptr<KDDownload> weak = weak_from_this();
    for (const KNURLPtr& subtitle : std::as_const(m_subtitlesURLs)) {
        if (!subtitle)
            continue;
        // The name is fixed before the address is asked for, so numbers follow the list and not
        // the order in which answers arrive.
        const QString destination = destinationPath(generateSubtitlesName(counter, baseName));
        subtitle->generateURLWithCompletion([weak, destination](const QUrl& address, const QString& token) {
            if (address.isEmpty() || !address.isValid())
                return;
            QNetworkRequest request(address);
            if (!token.isEmpty())
                request.setRawHeader("Authorization", QStringLiteral("Bearer %1").arg(token).toUtf8());
            // Runs on the session's thread and touches only the file system;
            // what it saved is noted on the main thread.
            auto completion = [weak, destination](const QString& location, const net::URLSessionError& error) {
                if (location.isEmpty() || !error.isNull())
                    return;
                if (downloadfiles::moveWithoutReplacing(location, destination) != downloadfiles::MoveResult::Moved)
                    return;
                foundation::Dispatch::mainAsync([weak, destination] {
                    // If the record has gone by now, the file stays on disk without being noted
                    // anywhere.
                    if (auto self = std::static_pointer_cast<KDFileDownload>(weak.lock())) {
                        self->m_savedPaths.append(relativeToDocuments(destination));
                        KDDownloader::shared().save();
                    }
                });
            };
            KDDownloader::subtitlesSession().downloadTaskWithRequest(request, completion)->resume();
        });
    }
}

// The list is emptied whether or not each removal succeeded; a file that is already gone just
// makes remove() return false.
void KDFileDownload::deleteSavedFiles()
{
    for (const QString& relative : std::as_const(m_savedPaths))
        QFile::remove(KDUtils::documentsFile(relative));
    m_savedPaths.clear();
}

QString KDFileDownload::archiveClassName()
{
    return QStringLiteral("KDFileDownload");
}

// Lists the class itself first, then its ancestors. The first name must stay the one
// registerArchiveClass() registers.
QStringList KDFileDownload::archiveClassChain() const
{
    return {archiveClassName(), QStringLiteral("KDDownload"), QStringLiteral("NSObject")};
}

// The keys must match those read in registerArchiveClass(). The url, task and reason are written
// only when there is one.
void KDFileDownload::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    KDDownload::encodeWithCoder(coder);
    if (m_url)
        coder.encodeString(m_url->string(), QStringLiteral("url"));
    coder.encodeString(m_extension, QStringLiteral("extension"));
    coder.encodeObject(QVariant(KDURLsManager::convertToStringArray(m_subtitlesURLs).value_or(QStringList())),
                       QStringLiteral("subtitlesURLs"));
    if (m_downloadTask)
        coder.encodeObject(std::static_pointer_cast<foundation::Coding>(m_downloadTask), QStringLiteral("downloadTask"));
    coder.encodeObject(QVariant(m_savedPaths), QStringLiteral("savedPaths"));
    if (m_state == KDDownloadStateFailed && !m_failureReason.isEmpty())
        coder.encodeString(m_failureReason, QStringLiteral("failureReason"));
}

void KDFileDownload::registerArchiveClass()
{
    // Rebuilds a record from its archive, then works out the progress and text from the state
    // instead of relying on saved ones.
    foundation::KeyedUnarchiver::registerClass(archiveClassName(), [](foundation::KeyedUnarchiver& coder) {
        auto record = std::make_shared<KDFileDownload>();
        record->decodeBase(coder);
        record->m_url = KDURLsManager::createURLWithString(coder.decodeString(QStringLiteral("url")));
        record->m_extension = coder.decodeString(QStringLiteral("extension"));
        QStringList subtitles;
        for (const QVariant& v : coder.decodeObject(QStringLiteral("subtitlesURLs")).toList())
            subtitles.append(v.toString());
        record->m_subtitlesURLs = KDURLsManager::convertToURLsArray(subtitles).value_or(QVector<KNURLPtr>());
        record->m_downloadTask = coder.decodeObjectOfClass<KDDownloadTask>(QStringLiteral("downloadTask"));
        for (const QVariant& v : coder.decodeObject(QStringLiteral("savedPaths")).toList())
            record->m_savedPaths.append(v.toString());

        // A running record can go on only if its task came back with a background session to
        // report to it.
        if (record->m_state == KDDownloadStateRunning
            && (!record->m_downloadTask || !record->m_downloadTask->backgroundSession())) {
            // Its transfer ended with the previous process.
            record->m_state = KDDownloadStateFailed;
            record->m_downloadTask.reset();
            std::weak_ptr<KDDownload> weak = record;
            // Put off to the main queue because nothing has set the parent during decoding;
            // m_parentDelegate is read when the block runs.
            foundation::Dispatch::mainAsync([weak] {
                if (auto self = std::static_pointer_cast<KDFileDownload>(weak.lock())) {
                    self->showError();
                    if (self->m_parentDelegate)
                        self->m_parentDelegate->downloadStateUpdated(self.get());
                }
            });
        }
        // Also reached by a transfer just found lost. It was archived as Running, so no reason was
        // written and the text is the bare "Error".
        if (record->m_state == KDDownloadStateFailed) {
            record->m_failureReason = coder.decodeString(QStringLiteral("failureReason"));
            record->m_progress = 1;
            record->m_progressText = errorText(record->m_failureReason);
        } else if (record->m_state == KDDownloadStateCompleted) {
            record->m_progress = 1;
            record->m_progressText = percentText(100);
        } else {
            // Stands until the next addDataToTask() brings real numbers.
            record->m_progressText = percentText(0);
        }
        return std::static_pointer_cast<foundation::Coding>(record);
    });
}
