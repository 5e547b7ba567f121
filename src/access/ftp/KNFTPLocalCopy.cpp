/*
 * Downloads one ftp file into a new temporary folder and hands back the object that owns both.
 * fetch() pulls the bytes through a KNFTPFile on the calling thread, and each early return
 * destroys the half-made copy together with its folder.
 */
#include "access/ftp/KNFTPLocalCopy.h"

#include "access/ftp/KNFTPCurl.h"
#include "access/ftp/KNFTPFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <vector>

std::unique_ptr<KNFTPLocalCopy> KNFTPLocalCopy::fetch(const QUrl& url, const KNFTPCredentials& login,
                                                      int stallTimeoutMs)
{
    std::unique_ptr<KNFTPLocalCopy> copy(new KNFTPLocalCopy);
    if (!copy->m_dir.isValid()) // QTemporaryDir makes its folder for the owner only
        return nullptr;
    // An address ending in a slash has no file name, and "." or ".." would name a folder, so these
    // get a fixed name.
    QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("file");
    copy->m_path = QDir(copy->m_dir.path()).filePath(name);
    QFile out(copy->m_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qInfo().noquote() << "[KNFTPLocalCopy] cannot write a copy of" << knftp::safeAddress(url);
        return nullptr;
    }

    KNFTPFile::Options options;
    options.login = login;
    options.stallTimeoutMs = stallTimeoutMs;
    KNFTPFile file(url, QString(), options);
    std::vector<char> buffer(static_cast<size_t>(KNFTPData::limit));
    // A count of 0 means either the end or a failure, so error() has to be asked after the loop.
    while (const qint64 count = file.read(buffer.data(), qint64(buffer.size()))) {
        if (out.write(buffer.data(), count) != count) {
            qInfo().noquote() << "[KNFTPLocalCopy] cannot write a copy of" << knftp::safeAddress(url);
            return nullptr;
        }
    }
    if (file.error().isError())
        return nullptr; // KNFTPFile logged why
    // QFile buffers writes, so a full disk may show only here.
    if (!out.flush())
        return nullptr;
    return copy;
}
