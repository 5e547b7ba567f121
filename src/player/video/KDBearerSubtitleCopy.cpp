/*
 * Downloads a subtitle into a temporary folder of its own and hands back an object that keeps that
 * folder alive. The folder and file are made first, then the reader is opened and copied in blocks
 * until it reports the end. An early return drops the last reference to the copy, which removes
 * the folder with whatever was written.
 */
#include "player/video/KDBearerSubtitleCopy.h"

#include "platform/vlc/HttpMediaReader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

struct KDBearerSubtitleCopy::Folder {
    QTemporaryDir dir; // made for the owner only
};

std::shared_ptr<KDBearerSubtitleCopy> KDBearerSubtitleCopy::fetch(const QUrl& url, const QString& token,
                                                                 qint64 maxBytes, QString* failureReason)
{
    // Why it failed goes to the log and the caller, when it is known.
    const auto failed = [failureReason](const QString& reason) -> std::shared_ptr<KDBearerSubtitleCopy> {
        if (reason.isEmpty())
            qInfo() << "[KDVLCVideoPlayer] a subtitle could not be copied";
        else
            qInfo().noquote() << "[KDVLCVideoPlayer] a subtitle could not be copied:" << reason;
        if (failureReason)
            *failureReason = reason;
        return nullptr;
    };
    auto copy = std::shared_ptr<KDBearerSubtitleCopy>(new KDBearerSubtitleCopy);
    copy->m_folder = std::make_shared<Folder>();
    if (!copy->m_folder->dir.isValid())
        return nullptr;
    QString name = url.fileName(QUrl::FullyDecoded);
    // An address ending in "/" has no file name, and "." or ".." would name a folder instead of a
    // file.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("subtitle");
    copy->m_path = QDir(copy->m_folder->dir.path()).filePath(name);
    QFile out(copy->m_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return nullptr;
    vlc::HttpMediaReader reader(url, token);
    quint64 size = 0;
    if (!reader.open(&size))
        return failed(reader.failureReason());
    std::vector<char> buffer(64 * 1024);
    qint64 total = 0;
    for (;;) {
        const qint64 count = reader.read(buffer.data(), qint64(buffer.size()));
        if (count == 0)
            break;
        total += count;
        // The limit counts bytes really read, not the size reported by open(). With the default of
        // 16 MiB, 256 full blocks of 64 KiB still pass and one byte more fails, without a reason.
        if (count < 0 || total > maxBytes || out.write(buffer.data(), count) != count)
            return failed(count < 0 ? reader.failureReason() : QString());
    }
    // QFile buffers its writes, so a full disk may show only here.
    return out.flush() ? copy : failed(QString());
}
