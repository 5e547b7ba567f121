/*
 * Stores playlists as text files in one folder and goes back to the disk for each operation, with
 * nothing cached. Loading turns a name into lines and lines into records; saving turns records
 * into bytes for a single atomic writer. The name check has to come before documentsPath, which
 * only joins folder and name. Existing playlists are named with their extension, while new names
 * come without it and get ".m3u8" here.
 */
#include "player/music/KDMusicPlayerPlaylists.h"

#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/LocalizedCompare.h"
#include "platform/foundation/AtomicFile.h"
#include "player/music/KDMediaInfoM3U.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

bool isPlaylistFileName(const QString& name)
{
    // The extension as written: ".M3U" is not a playlist.
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last dot counts, so "a.b.m3u" is a playlist. A dot at position 0 starts a hidden
    // name, not an extension, so ".m3u" is none.
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    return extension == u"m3u8"_qs || extension == u"m3u"_qs;
}

QString documentsPath(const QString& name)
{
    return QDir(KDUtils::documentsDirectory()).filePath(name);
}

// A regular file (or a link to one), never a folder.
bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

bool exists(const QString& path)
{
    // QFileInfo::exists follows links and is false for a broken one; the second test makes such a
    // link count as a taken name too.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool writeAtomically(const QString& path, const QByteArray& data)
{
    return foundation::AtomicFile::write(path, data, "[KDMusicPlayerPlaylists]");
}

} // namespace

bool KDMusicPlayerPlaylists::isAcceptableName(const QString& name)
{
    return !name.isEmpty() && name != u"."_qs && name != u".."_qs && !name.contains(u'/') && !name.contains(QChar(0));
}

QStringList KDMusicPlayerPlaylists::availablePlaylists()
{
    const QDir documents(KDUtils::documentsDirectory());
    if (!documents.exists())
        return {};
    QStringList names;
    const QStringList entries = documents.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& entry : entries) {
        if (isPlaylistFileName(entry))
            names.append(entry);
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return localizedStandardCompare(a, b) < 0; });
    return names;
}

QList<KDMediaInfoPtr> KDMusicPlayerPlaylists::loadPlaylistWithName(const QString& name)
{
    if (!isAcceptableName(name) || !isFile(documentsPath(name)))
        return {};
    return mediaItemsWithPlaylistLines(linesOfPlaylistWithName(name));
}

void KDMusicPlayerPlaylists::deletePlaylistWithName(const QString& name)
{
    if (!isAcceptableName(name))
        return;
    const QString path = documentsPath(name);
    // A link qualifies even when its target is gone; QFile::remove deletes the link, not what it
    // points to.
    if (isFile(path) || QFileInfo(path).isSymLink())
        QFile::remove(path);
}

bool KDMusicPlayerPlaylists::createPlaylistWithName(const QString& name, const QList<KDMediaInfoPtr>& items)
{
    if (items.isEmpty() || name.isEmpty())
        return false;
    const QString fileName = name + u".m3u8"_qs;
    // Both forms are checked because the extension can hide a refused name: "." becomes "..m3u8",
    // which would pass alone.
    if (!isAcceptableName(fileName) || !isAcceptableName(name))
        return false;
    const QString target = documentsPath(fileName);
    if (exists(target))
        return false;
    return writeAtomically(target, playlistDataWithItems(items));
}

QString KDMusicPlayerPlaylists::savePlaylistWithName(const QString& name, const QString& newName,
                                                     const QList<KDMediaInfoPtr>& items)
{
    if (items.isEmpty() || !isAcceptableName(name))
        return {};
    if (!newName.isEmpty()) {
        const QString fileName = newName + u".m3u8"_qs;
        if (!isAcceptableName(newName) || !isAcceptableName(fileName))
            return {};
        const QString target = documentsPath(fileName);
        // This also refuses a new name that yields the current file's own name, so callers pass an
        // empty newName when the name is unchanged.
        if (exists(target))
            return {};
        // The new file first: when it cannot be written the old one stays.
        if (!writeAtomically(target, playlistDataWithItems(items)))
            return {};
        if (isFile(documentsPath(name)))
            QFile::remove(documentsPath(name));
        return fileName;
    }
    const QString target = documentsPath(name);
    if (QFileInfo(target).isDir())
        return {};
    return writeAtomically(target, playlistDataWithItems(items)) ? name : QString();
}

bool KDMusicPlayerPlaylists::addItem(const KDMediaInfoPtr& item, const QString& name)
{
    if (!isAcceptableName(name))
        return false;
    const QString target = documentsPath(name);
    if (QFileInfo(target).isDir())
        return false;
    // The file's own text, whatever the reader would make of its entries:
    // entries it cannot read (other sources, hand-written lines) are kept.
    QString text;
    const QStringList lines = linesOfPlaylistWithName(name);
    // A missing or empty file has size 0 and passes, so adding to it starts a new playlist.
    if (lines.isEmpty() && QFileInfo(target).size() > 0)
        return false; // not decodable: left as it is rather than lost
    if (lines.isEmpty() || lines.first().trimmed() != u"#EXTM3U"_qs)
        text = u"#EXTM3U\n"_qs;
    text += lines.join(u'\n');
    if (!text.endsWith(u'\n'))
        text += u'\n';
    if (item && item->url() && item->type() == KDMediaTypeMusic) {
        // Entries are set apart by a blank line, except right after the header. A file holding
        // "#EXTM3U" and "a.mp3" becomes "#EXTM3U\na.mp3\n", then gets one more newline before the
        // new entry; a new file gets its entry directly below the header.
        if (!text.endsWith(u"\n\n"_qs) && !text.endsWith(u"#EXTM3U\n"_qs))
            text += u'\n';
        text += m3uEntry(*item);
    }
    return writeAtomically(target, text.toUtf8());
}
