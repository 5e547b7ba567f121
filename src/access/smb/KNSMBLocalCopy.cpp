/*
 * Fetches a whole SMB file into a temporary folder, blocking the caller, and hands back an object
 * that owns the folder. An early return destroys that object, and the folder with any partial file
 * goes with it.
 */
#include "access/smb/KNSMBLocalCopy.h"

#include "access/smb/KNSMBMediaReader.h"

#include <QDir>
#include <QFile>

std::unique_ptr<KNSMBLocalCopy> KNSMBLocalCopy::fetch(const QUrl& url, const KNSMBCredentials& login)
{
    std::unique_ptr<KNSMBLocalCopy> copy(new KNSMBLocalCopy);
    if (!copy->m_dir.isValid()) // QTemporaryDir makes its folder for the owner only
        return nullptr;
    QString name = url.fileName(QUrl::FullyDecoded);
    // An address ending in a slash gives an empty name, and ".." would point out of the folder, so
    // a fixed name stands in.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/'))
        name = QStringLiteral("file");
    copy->m_path = QDir(copy->m_dir.path()).filePath(name);
    QFile out(copy->m_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return nullptr;
    KNSMBMediaReader reader(url, login);
    quint64 size = 0;
    if (!reader.open(&size))
        return nullptr;
    QByteArray buffer(KNSMBMediaReader::kReadAhead, Qt::Uninitialized);
    quint64 copied = 0;
    while (true) {
        const qint64 count = reader.read(buffer.data(), buffer.size());
        if (count < 0)
            return nullptr;
        if (count == 0)
            break;
        if (out.write(buffer.constData(), count) != count)
            return nullptr;
        copied += quint64(count);
    }
    // Flushing here brings out a write error, such as a full disk, before the copy is handed over.
    if (copied != size || !out.flush())
        return nullptr;
    return copy;
}
