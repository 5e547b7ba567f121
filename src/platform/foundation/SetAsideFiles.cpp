/*
 * Keeps a process-wide list of saved data that could not be read, and copies damaged files beside
 * themselves. The recording methods and keepCopy() all append through list(), which then has the
 * notification posted on the main thread; take() empties the same list. One mutex guards the
 * entries, whichever thread adds or takes them.
 */
#include "platform/foundation/SetAsideFiles.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <optional>

namespace foundation {

namespace {

struct Listed {
    QMutex mutex;
    QList<SetAsideFiles::Entry> entries;
};

Listed& listed()
{
    static Listed files;
    return files;
}

// The lock ends before the notification is posted: on the main thread observers may run at once,
// and one that calls take() would otherwise wait for ever on this non-recursive mutex.
void list(SetAsideFiles::Entry entry)
{
    {
        QMutexLocker lock(&listed().mutex);
        listed().entries.append(std::move(entry));
    }
    const auto post = [] {
        NotificationCenter::defaultCenter().postNotification(SetAsideFiles::setAsideNotification());
    };
    if (Dispatch::isMainThread())
        post();
    else
        Dispatch::mainAsync(post);
}

// The whole contents of the regular file `path` (never through a link).
std::optional<QByteArray> contentsOf(const QString& path, QString* error = nullptr)
{
    if (QFileInfo(path).isSymLink()) {
        if (error)
            *error = QStringLiteral("a link");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so only the error state tells a partial
    // read from a whole one.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

} // namespace

QString SetAsideFiles::setAsideNotification()
{
    return QStringLiteral("VTFilesSetAsideNotification");
}

void SetAsideFiles::record(const QString& file, const QString& target, const QString& reason)
{
    list(Entry{file, target, reason, QString(), Kind::Moved});
}

void SetAsideFiles::recordValue(const QString& file, const QString& what, const QString& keptAs, const QString& reason)
{
    list(Entry{file, keptAs, reason, what, Kind::KeptInFile});
}

QString SetAsideFiles::damagedName(const QString& file)
{
    const QString base = file + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    // exists() follows links and is false for a dangling one, hence the second test. The first
    // name tried has no number; the next ends in "-2".
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

QString SetAsideFiles::keepCopy(const QString& file, const QString& what, const QString& reason)
{
    QString error;
    const std::optional<QByteArray> bytes = contentsOf(file, &error);
    if (!bytes) {
        qWarning().noquote() << "[SetAsideFiles] cannot copy" << file << "aside (" + error + "); it is left as it is";
        list(Entry{file, QString(), reason, what, Kind::LeftInPlace});
        return {};
    }
    const QFileInfo info(file);
    // Hidden files are included because the copy of a file whose name starts with a dot starts
    // with one too.
    const QFileInfoList earlier = info.dir().entryInfoList({info.fileName() + QStringLiteral(".damaged-*")},
                                                           QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& copy : earlier) {
        // Sizes are compared first, so only copies of equal length are read. An earlier copy that
        // cannot be read yields no value and never matches.
        if (copy.size() == bytes->size() && contentsOf(copy.filePath()) == bytes)
            return copy.filePath(); // kept and told before
    }
    const QString copy = damagedName(file);
    if (!AtomicFile::write(copy, *bytes, "[SetAsideFiles]", AtomicFile::Kind::Stored, &error)) {
        qWarning().noquote() << "[SetAsideFiles] cannot copy" << file << "aside (" + error + "); it is left as it is";
        list(Entry{file, QString(), reason, what, Kind::LeftInPlace});
        return {};
    }
    qWarning().noquote() << "[SetAsideFiles]" << file << "cannot be read (" + reason + "); a copy is kept as" << copy;
    list(Entry{file, copy, reason, what, Kind::Copied});
    return copy;
}

QList<SetAsideFiles::Entry> SetAsideFiles::take()
{
    QMutexLocker lock(&listed().mutex);
    // The swap happens under the lock, so an entry added meanwhile lands either in this answer or
    // in the next.
    return std::exchange(listed().entries, {});
}

} // namespace foundation
