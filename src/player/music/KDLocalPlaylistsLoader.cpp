#include "player/music/KDLocalPlaylistsLoader.h"

#include "browser/KDListViewElement.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/LocalizedCompare.h"
#include "player/music/KDPlayPlaylistCommand.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

KDLocalPlaylistsLoader::KDLocalPlaylistsLoader() = default;

KDLocalPlaylistsLoader::~KDLocalPlaylistsLoader()
{
    if (m_fileMonitor) {
        m_fileMonitor->setDelegate(nullptr);
        m_fileMonitor->stop();
    }
}

QStringList KDLocalPlaylistsLoader::availablePlaylists()
{
    const QDir documents(KDUtils::documentsDirectory());
    if (!documents.exists())
        return {};
    QStringList names;
    const QStringList entries =
        documents.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& entry : entries) {
        // The extension as written: ".M3U" is not a playlist.
        const qsizetype dot = entry.lastIndexOf(u'.');
        const QString extension = dot > 0 ? entry.mid(dot + 1) : QString();
        if (extension == QStringLiteral("m3u8") || extension == QStringLiteral("m3u"))
            names.append(entry);
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return localizedStandardCompare(a, b) < 0; });
    return names;
}

void KDLocalPlaylistsLoader::startMonitoring()
{
    if (m_fileMonitor)
        return;
    m_fileMonitor = KDFileMonitor::initWithURL(QUrl::fromLocalFile(KDUtils::documentsDirectory()));
    m_fileMonitor->setDelegate(this);
}

void KDLocalPlaylistsLoader::start()
{
    startMonitoring();
    QList<KDListViewElementPtr> rows;
    for (const QString& name : availablePlaylists()) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setFilename(name);
        media->setType(KDMediaTypePlaylist);
        media->setLocation(KDMediaLocationDocuments);
        const qsizetype dot = name.lastIndexOf(u'.');
        rows.append(KDListViewElement::elementWithName(dot > 0 ? name.left(dot) : name,
                                                       QStringLiteral("%icons%/music.png"), true, nullptr, media,
                                                       QStringLiteral("KDDefaultCell"),
                                                       std::make_shared<KDPlayPlaylistCommand>(), {}));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}

void KDLocalPlaylistsLoader::fileMonitorDidSeeChange(KDFileMonitor*)
{
    reinitWithLoader(KDPlainLoader::loader<KDLocalPlaylistsLoader>());
}
