/*
 * Lists one folder of Documents, or the root of a media kind, and delivers it as rows. start()
 * sorts the files by type, attaches subtitles to videos, hands over entry and folder rows at once
 * and passes the records to the path chosen by the sorting flag; that path delivers the file rows
 * and ends in finish(). Paths that need music tags go on in a callback, which holds the loader
 * weakly. Name sort keys wait in m_nameSortKeys, keyed by record, until the rows are made. A
 * change of the sorting flag, a switch or the folder replaces the loader with a new one.
 */
#include "sources/local/KDBrowseLocalLoader.h"

#include "access/dlna/KNContentAnalyzer.h"
#include "access/local/KDLocalURL.h"
#include "browser/KDRowActions.h"
#include "model/FileNames.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNCoverArt.h"
#include "model/KNMediaFormats.h"
#include "model/KNVideoID.h"
#include "model/LocalizedCompare.h"
#include "model/NSStringAdditions.h"
#include "platform/foundation/FileSystemPaths.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h" // needed by KDLocalOpenWithCommand.h for now
#include "player/music/KDAddToMusicPlayerCommand.h"
#include "player/music/KDLocalPlaylistsCommand.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/music/KDPlayMusicFolderCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "settings/KDDLNASettings.h"
#include "sources/local/KDBrowseDocumentsCommand.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDBrowseLocalCommandSettings.h"
#include "sources/local/KDDeleteLocalCommand.h"
#include "sources/local/KDFile.h"
#include "sources/local/KDFilesList.h"
#include "sources/local/KDiPhotosCommand.h"
#include "sources/local/KDiPhotosVideosCommand.h"
#include "sources/local/KDiTunesMusicCommand.h"
#include "sources/local/KDiTunesVideosCommand.h"
#include "sources/local/KDLocalOpenWithCommand.h"
#include "sources/local/KDRenameLocalCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QFile>
#include <QHash>
#include <QUrl>

#include <algorithm>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");
// Number of records delivered together while tags are read; the last page may be shorter.
constexpr qsizetype kMusicPageSize = 10;

// An empty folder gives the entry alone, with no leading slash, so the result stays relative to
// Documents.
QString joinedPath(const QString& folder, const QString& entry)
{
    return folder.isEmpty() ? entry : folder + QLatin1Char('/') + entry;
}

// The extra commands of the file rows made together. Favourites, Rename,
// Delete and Shuffle hold nothing of the row they run for (they are handed
// its record), so those rows share one of each; Open With keeps the address
// and alert of its run, so every row gets its own.
class FileRowExtras {
public:
    // The commands every file row ends with.
    void appendFileCommands(QList<KDCommandPtr>& extras) const
    {
        // A null favourites command is left out, so the list handed to the row holds no empty
        // place for it.
        if (m_favorite)
            extras.append(m_favorite);
        extras.append(KDCommand::command<KDLocalOpenWithCommand>());
        extras.append(m_rename);
        extras.append(m_delete);
    }
    // Made by the first video row that asks, so a list without videos creates neither this command
    // nor the one of videoPlay().
    const KDCommandPtr& videoShuffle()
    {
        if (!m_shuffle)
            m_shuffle = KDCommand::command<KDVideoPlayerShuffleCommand>();
        return m_shuffle;
    }
    // Playing is handed the list and the row's place in it: one command
    // serves every video row.
    const KDCommandPtr& videoPlay()
    {
        if (!m_videoPlay)
            m_videoPlay = KDCommand::command<KDVideoPlayerCommand>();
        return m_videoPlay;
    }

private:
    // These three are made with the object, so the rows built with one FileRowExtras share them
    // and rows of another do not.
    KDCommandPtr m_favorite = KDRowActions::addToFavorites();
    KDCommandPtr m_rename = KDCommand::command<KDRenameLocalCommand>();
    KDCommandPtr m_delete = KDCommand::command<KDDeleteLocalCommand>();
    KDCommandPtr m_shuffle;
    KDCommandPtr m_videoPlay;
};

KDListViewElementPtr fileRow(const KDMediaInfoPtr& media, FileRowExtras& shared);

// A listed entry's path relative to Documents, as the file system's bytes.
QByteArray joinedFileSystemPath(const QByteArray& folder, const KDFilePtr& file)
{
    return folder.isEmpty() ? file->fileSystemPath() : folder + '/' + file->fileSystemPath();
}

// The listed folder: its path relative to Documents as the file system's
// bytes, and their decoded text.
struct ListedFolder {
    QByteArray path;
    QString text;
};

// Fills a record from the directory entry alone; no tags are read here. The address is built from
// the raw bytes, while name, title and path hold decoded text, so the file is still found when its
// name does not decode cleanly.
KDMediaInfoPtr makeRecord(const KDFilePtr& file, const ListedFolder& folder, qint32 type)
{
    auto media = std::make_shared<KDMediaInfo>();
    const QString name = file->name();
    const QString title = fileNameDeletingExtension(name);
    const QByteArray fileSystemPath = joinedFileSystemPath(folder.path, file);
    const std::shared_ptr<KDLocalURL> url = KDLocalURL::initWithFileSystemPath(fileSystemPath);
    media->setType(type);
    media->setFilename(name);
    media->setTitle(title);
    media->setUrl(url);
    media->setCreationDate(file->date());
    media->setLocation(KDMediaLocationDocuments);
    media->setPath(folder.text);
    switch (type) {
    case KDMediaTypeMusic:
        media->setNative(file->native());
        media->setLoadMetadata(true);
        break;
    case KDMediaTypeVideo: {
        media->setNative(file->native());
        // A name that is not valid UTF-8 is told apart from others that
        // decode to the same text by its stored form, which keeps its bytes.
        const QString pathID = url && !foundation::isValidUtf8(fileSystemPath) ? url->pathKey()
                                                                                : joinedPath(folder.text, file->path());
        media->setVideoID(KNVideoID::videoIDWithPath(pathID, title, file->size()));
        break;
    }
    case KDMediaTypeImage:
        media->setMime(KNContentAnalyzer::imageMimeFromExtension(fileNameExtension(name)));
        break;
    default:
        break;
    }
    return media;
}

// A file name without its extension, as a view of the name.
QStringView baseName(const QString& name)
{
    // A negative position means there is no extension, and the whole name is the base. The result
    // points into `name`, which has to outlive it.
    const qsizetype dot = fileNameExtensionDot(name);
    return dot < 0 ? QStringView(name) : QStringView(name).left(dot);
}

// Attaches every subtitle file to each video the subtitle matching rule
// accepts; a video's subtitles in the folder's name order. Rather than trying
// every pair, only the videos whose name could match are looked at (the rule
// relates the two names without extension by equality or by a prefix ending
// at a dot), and each of those is confirmed with the rule itself.
// `subtitles` may come in any order.
void attachSubtitles(const QList<KDFilePtr>& subtitles, const QList<KDMediaInfoPtr>& videos,
                     const QByteArray& folder)
{
    if (subtitles.isEmpty() || videos.isEmpty())
        return;

    // Videos by their name without extension, and by every part of it that
    // ends before a dot: a video's name starts with "p." exactly when one of
    // those parts is p. The keys are views of the names kept here; each table
    // gives the first of a chain of videos linked through `links`.
    struct Link {
        // `video` is a position in `videos`; `next` is a position in `links`, with -1 ending the
        // chain.
        qsizetype video;
        qsizetype next;
    };
    std::vector<Link> links;
    // Room for one base and about one dotted part per video. This is only a capacity hint; names
    // with more dots make the vector grow, which does no harm because chains use positions, not
    // pointers.
    links.reserve(size_t(videos.size()) * 2);
    QStringList videoNames;
    videoNames.reserve(videos.size());
    // The list is filled before any key is taken and has to live as long as both tables, whose
    // keys point into its strings.
    for (const KDMediaInfoPtr& video : videos)
        videoNames.append(video->filename());
    QHash<QStringView, qsizetype> byBase;
    QHash<QStringView, qsizetype> byDottedPrefix;
    byBase.reserve(videos.size());
    // Puts a video at the front of its key's chain. With "Film.mkv" at 0 and "Film.mp4" at 1, key
    // "Film" first gives link 0 {0, -1}, then link 1 {1, 0}; the table now holds 1, and a walk
    // meets video 1, then video 0.
    const auto link = [&links](QHash<QStringView, qsizetype>& table, QStringView key, qsizetype video) {
        auto head = table.find(key);
        if (head == table.end())
            head = table.insert(key, -1);
        links.push_back({video, *head});
        *head = qsizetype(links.size()) - 1;
    };
    for (qsizetype i = 0; i < videoNames.size(); ++i) {
        const QStringView base = baseName(videoNames.at(i));
        // For "Show.S01.E02.mkv" the base is "Show.S01.E02": "Show" and "Show.S01" go into
        // byDottedPrefix, and the whole base goes into byBase below.
        for (qsizetype dot = base.indexOf(QLatin1Char('.')); dot >= 0; dot = base.indexOf(QLatin1Char('.'), dot + 1))
            link(byDottedPrefix, base.left(dot), i);
        link(byBase, base, i);
    }
    // Collects the videos chained under a key; an unknown key starts at -1 and adds nothing.
    const auto appendAll = [&links](QList<qsizetype>& to, const QHash<QStringView, qsizetype>& table,
                                    QStringView key) {
        const auto found = table.constFind(key);
        for (qsizetype at = found == table.cend() ? -1 : *found; at >= 0; at = links[size_t(at)].next)
            to.append(links[size_t(at)].video);
    };

    // (video, subtitle) for every pair the rule accepts, positions in
    // `videos` and `subtitles`.
    std::vector<std::pair<qsizetype, qsizetype>> pairs;
    // A starting size for about one video per subtitle; a subtitle that fits several videos adds a
    // pair for each.
    pairs.reserve(size_t(subtitles.size()));
    QList<qsizetype> candidates;
    for (qsizetype k = 0; k < subtitles.size(); ++k) {
        const QString name = subtitles.at(k)->name();
        // Take "Film.Cut.en.srt": the base is "Film.Cut.en", so byBase is asked for "Film.Cut.en",
        // "Film" and "Film.Cut", and byDottedPrefix for "Film.Cut", which also finds a video such
        // as "Film.Cut.Long.mkv".
        const QStringView s = baseName(name);
        candidates.clear();
        // The video's name equals the subtitle's, or is a prefix of it ending
        // at a dot.
        appendAll(candidates, byBase, s);
        for (qsizetype dot = s.indexOf(QLatin1Char('.')); dot >= 0; dot = s.indexOf(QLatin1Char('.'), dot + 1))
            appendAll(candidates, byBase, s.left(dot));
        // The subtitle's name, less a short language tag, is a prefix of the
        // video's ending at a dot.
        const qsizetype tagDot = s.lastIndexOf(QLatin1Char('.'));
        // Length of the part after the last dot, or -1 without a dot or with one only at the
        // start. For "Film.en" the dot is at 4 and the size 7, so the tag is 7 - 4 - 1 = 2 long
        // and "Film" is looked up; a longer last part such as "extended" is kept as part of the
        // name.
        const qsizetype tag = tagDot > 0 ? s.size() - tagDot - 1 : -1;
        appendAll(candidates, byDottedPrefix, (tag == 2 || tag == 3) ? s.left(tagDot) : s);

        // A video can come up through both tables: base "Film.Cut.en" equals the subtitle's base
        // and also has the dotted part "Film.Cut". Without removing repeats the subtitle would be
        // attached to it twice.
        if (candidates.size() > 1) {
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        }
        // The tables only narrow the search; the matching rule has the last word, so a candidate
        // it refuses is dropped here.
        for (qsizetype index : std::as_const(candidates)) {
            if (KNMediaFormats::videoBaseMatches(baseName(videoNames.at(index)), s))
                pairs.emplace_back(index, k);
        }
    }

    // Each video's subtitles together, in name order.
    std::sort(pairs.begin(), pairs.end());
    // One place per subtitle, filled when first needed, so videos that take the same subtitle
    // share one address object.
    std::vector<KNURLPtr> urls(size_t(subtitles.size()));
    // The pairs are sorted by video, so each video's pairs lie side by side. The inner loop moves
    // `group` on to `end`, which is what advances this loop.
    for (auto group = pairs.begin(); group != pairs.end();) {
        const qsizetype video = group->first;
        const auto end = std::find_if(group, pairs.end(), [video](const auto& pair) { return pair.first != video; });
        if (end - group > 1) {
            std::sort(group, end, [&subtitles](const auto& a, const auto& b) {
                return subtitles.at(a.second)->compare(*subtitles.at(b.second)) < 0;
            });
        }
        QVector<KNURLPtr> list;
        list.reserve(end - group);
        for (; group != end; ++group) {
            KNURLPtr& url = urls[size_t(group->second)];
            if (!url)
                url = KDLocalURL::initWithFileSystemPath(joinedFileSystemPath(folder, subtitles.at(group->second)));
            // A subtitle for which no address could be made is skipped, and a video left with none
            // keeps its record untouched.
            if (url)
                list.append(url);
        }
        if (!list.isEmpty())
            videos.at(video)->setSubtitles(list);
    }
}

// Works on its own copy of the list, so the caller's order stays. Records that compare equal keep
// the order in which they were listed, which serves as the last tie-break of every sort that goes
// through here.
QList<KDMediaInfoPtr> stableSorted(QList<KDMediaInfoPtr> list, const KDBrowseLocalLoader::Comparator& comparator)
{
    std::stable_sort(list.begin(), list.end(),
                     [&comparator](const KDMediaInfoPtr& a, const KDMediaInfoPtr& b) { return comparator(a, b) < 0; });
    return list;
}

// Orders empty texts after all others, so music without an album or artist tag ends up behind the
// tagged music. Two empty texts are equal, which lets the caller go on to its next criterion.
int compareTexts(const QString& a, const QString& b)
{
    const bool hasA = !a.isEmpty();
    const bool hasB = !b.isEmpty();
    if (hasA && !hasB)
        return -1;
    if (!hasA && hasB)
        return 1;
    // Here both texts are empty or neither is, so one test is enough.
    if (!hasA)
        return 0;
    return localizedStandardCompare(a, b);
}

} // namespace

QString KDBrowseLocalRootEntry::name() const
{
    return stringWithRoundBrackets(foundation::localized(word.toUtf8().constData()));
}

KDBrowseLocalLoader::KDBrowseLocalLoader()
{
    // Both observers are registered under `this`, which lets the destructor remove them with one
    // call. The callbacks hold a bare pointer, so that removal has to happen before the loader is
    // gone.
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(
        KDDLNASettings::currentSortingFlagChangedNotification(), nullptr,
        [this](const foundation::Notification&) { reinitLoader(); }, this);
    center.addObserver(
        KDBrowseLocalCommandSettings::changedNotification(), nullptr,
        [this](const foundation::Notification&) { reinitLoader(); }, this);
}

KDBrowseLocalLoader::~KDBrowseLocalLoader()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // There is no monitor if start() never ran. The delegate is cleared first, so that stopping,
    // or a change reported late, cannot call into a loader that is being destroyed.
    if (m_fileMonitor) {
        m_fileMonitor->setDelegate(nullptr);
        m_fileMonitor->stop();
    }
}

std::shared_ptr<KDBrowseLocalLoader> KDBrowseLocalLoader::loaderWithBrowseType(qint32 browseType,
                                                                               const QString& folder)
{
    return loaderWithFolderPath(browseType, QFile::encodeName(folder));
}

std::shared_ptr<KDBrowseLocalLoader> KDBrowseLocalLoader::loaderWithFolderPath(qint32 browseType,
                                                                               const QByteArray& folderPath)
{
    // Only stores what to list; reading the folder is left to start(), which takes the kind and
    // folder as they are then.
    auto loader = KDPlainLoader::loader<KDBrowseLocalLoader>();
    loader->setBrowseType(browseType);
    loader->setFolderPath(folderPath);
    return loader;
}

// Describes the fixed rows at the top of a kind's root, in the order they are shown. Each entry
// carries the getter of its switch and a function that makes its command, so asking for the list
// creates no commands.
QList<KDBrowseLocalRootEntry> KDBrowseLocalLoader::rootEntries(qint32 browseType)
{
    const QString files = QStringLiteral("%icons%/iFiles.png");
    const QString iTunes = QStringLiteral("%icons%/iTunes.png");
    const QString iPhoto = QStringLiteral("%icons%/iPhoto.png");
    // The kind is captured by value because the entry may run this long after the call has
    // returned.
    auto documents = [browseType] {
        auto command = KDCommand::command<KDBrowseDocumentsCommand>();
        command->setBrowseType(browseType);
        return KDCommandPtr(command);
    };
    switch (browseType) {
    case KDBrowseLocalCommand::BrowseTypeMusic:
        return {
            {QStringLiteral("Files"), files, QStringLiteral("folder"), &KDBrowseLocalCommandSettings::musicFilesHidden,
             documents},
            {QStringLiteral("Library"), iTunes, QStringLiteral("music.note"),
             &KDBrowseLocalCommandSettings::musicITunesHidden,
             [] { return KDCommandPtr(KDCommand::command<KDiTunesMusicCommand>()); }},
            {QStringLiteral("Playlists"), QStringLiteral("%icons%/folder.png"), QStringLiteral("music.note.list"),
             &KDBrowseLocalCommandSettings::musicPlaylistsHidden,
             [] { return KDCommandPtr(KDCommand::command<KDLocalPlaylistsCommand>()); }},
        };
    case KDBrowseLocalCommand::BrowseTypeVideos:
        return {
            {QStringLiteral("Files"), files, QStringLiteral("folder"), &KDBrowseLocalCommandSettings::videosFilesHidden,
             documents},
            {QStringLiteral("Library"), iTunes, QStringLiteral("music.note"),
             &KDBrowseLocalCommandSettings::videosITunesHidden,
             [] { return KDCommandPtr(KDCommand::command<KDiTunesVideosCommand>()); }},
            {QStringLiteral("Videos"), iPhoto, QStringLiteral("photo.circle"),
             &KDBrowseLocalCommandSettings::videosVideosHidden,
             [] { return KDCommandPtr(KDCommand::command<KDiPhotosVideosCommand>()); }},
        };
    case KDBrowseLocalCommand::BrowseTypeImages:
        return {
            {QStringLiteral("Files"), files, QStringLiteral("folder"), &KDBrowseLocalCommandSettings::imagesFilesHidden,
             documents},
            {QStringLiteral("Albums"), iPhoto, QStringLiteral("photo.circle"),
             &KDBrowseLocalCommandSettings::imagesAlbumsHidden,
             [] { return KDCommandPtr(KDCommand::command<KDiPhotosCommand>()); }},
        };
    // The cases compare whole values, not bits: BrowseTypeAll (7) or music with videos (1 + 2 = 3)
    // gets no entries.
    default:
        return {};
    }
}

void KDBrowseLocalLoader::start()
{
    const QByteArray path = KDUtils::documentsFolderPath(m_folderPath);
    // Keeps a second start() from making another monitor; the listing below is still done again.
    if (!m_started) {
        m_started = true;
        // A folder that does not exist leaves the monitor silent.
        m_fileMonitor = KDFileMonitor::initWithURL(foundation::urlWithFileSystemPath(path));
        m_fileMonitor->setDelegate(this);
    }

    // The kind is a bit set, so BrowseTypeAll (7 = 1 + 2 + 4) turns on all three. The flags decide
    // which files become records, which typed folders are shown and which file types are passed to
    // browse() in statusTypes.
    const bool music = m_browseType & KDBrowseLocalCommand::BrowseTypeMusic;
    const bool videos = m_browseType & KDBrowseLocalCommand::BrowseTypeVideos;
    const bool images = m_browseType & KDBrowseLocalCommand::BrowseTypeImages;
    // Records take the size and date of the files they list; subtitles and
    // files of other kinds are used by name or not at all.
    const quint32 statusTypes = (music ? 1u << KDFileTypeMusic : 0u) | (videos ? 1u << KDFileTypeVideo : 0u)
        | (images ? 1u << KDFileTypeImage : 0u);
    // Subtitles are never rows: they need no collation key, and each video
    // puts its own few in order.
    const quint32 keyedTypes = ~(1u << KDFileTypeSubtitles);
    const QList<KDFilePtr> files = KDFilesList::browse(path, statusTypes, keyedTypes);
    // The keys are filed under bare record pointers, so those of an earlier run must go: a new
    // record could be given the address of an old one.
    m_nameSortKeys.clear();
    m_nameSortKeys.reserve(files.size());
    const ListedFolder listed{m_folderPath, m_folderPath.isEmpty() ? QString() : folder()};

    QList<KDListViewElementPtr> rows;
    // Entries belong to the root alone. A hidden one is left out here but keeps its "Show" command
    // in the search bar, so it can be brought back.
    if (m_folderPath.isEmpty()) {
        for (const KDBrowseLocalRootEntry& entry : rootEntries(m_browseType)) {
            if (!entry.hidden()->boolValue())
                rows.append(KDListViewElement::elementWithName(entry.name(), entry.icon, nullptr, kCellClass,
                                                               entry.command()));
        }
    }

    // The same records go into two groupings: allMedia keeps the kinds mixed in listing order for
    // the name and date orders, and the lists per kind serve the orders that depend on music tags.
    QList<KDMediaInfoPtr> allMedia;
    QList<KDMediaInfoPtr> musicList;
    QList<KDMediaInfoPtr> videoList;
    QList<KDMediaInfoPtr> imageList;
    QList<KDFilePtr> subtitles;
    for (const KDFilePtr& file : files) {
        switch (file->type()) {
        case KDFileTypeFolder:
            rows.append(createFolderElement(file));
            break;
        case KDFileTypeMusicFolder:
        case KDFileTypeVideosFolder:
        case KDFileTypeImagesFolder: {
            // A folder marked as holding one kind is shown only when that kind is listed; a plain
            // folder, handled above, is shown in every list.
            const bool listed = (file->type() == KDFileTypeMusicFolder && music)
                || (file->type() == KDFileTypeVideosFolder && videos)
                || (file->type() == KDFileTypeImagesFolder && images);
            if (listed)
                rows.append(createFolderElement(file));
            break;
        }
        case KDFileTypeMusic:
            if (music) {
                KDMediaInfoPtr media = makeRecord(file, listed, KDMediaTypeMusic);
                // The row does not exist yet, so the key waits here until rowsWithMedia() moves it
                // to the row.
                m_nameSortKeys.insert(media.get(), file->nameSortKey());
                allMedia.append(media);
                musicList.append(media);
            }
            break;
        case KDFileTypeVideo:
            if (videos) {
                KDMediaInfoPtr media = makeRecord(file, listed, KDMediaTypeVideo);
                m_nameSortKeys.insert(media.get(), file->nameSortKey());
                allMedia.append(media);
                videoList.append(media);
            }
            break;
        case KDFileTypeImage:
            if (images) {
                KDMediaInfoPtr media = makeRecord(file, listed, KDMediaTypeImage);
                m_nameSortKeys.insert(media.get(), file->nameSortKey());
                allMedia.append(media);
                imageList.append(media);
            }
            break;
        case KDFileTypeSubtitles:
            subtitles.append(file);
            break;
        default:
            break;
        }
    }

    // Done before any video row is delivered. videoList and allMedia point to the same records, so
    // the subtitles reach the video whichever list is used below.
    attachSubtitles(subtitles, videoList, m_folderPath);

    // Entries and folders go out ahead of the files, so they do not wait for tags to be read.
    addItems(rows);

    // Album, artist and track orders need the tags and take the kinds apart; date and the default
    // order need none and keep them mixed.
    switch (KDDLNASettings::shared().currentSortingFlag()) {
    case KDDLNASortingFlagAlbum:
        sortByAlbumAndNotifyWithMusicArray(musicList, videoList, imageList);
        break;
    case KDDLNASortingFlagArtist:
        sortByArtistAndNotifyWithMusicArray(musicList, videoList, imageList);
        break;
    case KDDLNASortingFlagTrackN:
        sortByTrackNumberAndNotifyWithMusicArray(musicList, videoList, imageList);
        break;
    case KDDLNASortingFlagDate:
        sortByDateAndNotifyWithMedia(allMedia, !musicList.isEmpty());
        break;
    default:
        updateMetadataAndNotifyWithMedia(allMedia, !musicList.isEmpty());
        break;
    }
}

// Builds a new loader for the same kind and folder and hands it to reinitWithLoader(); nothing
// gathered by this one is carried over. The observers and the file monitor all end up here.
void KDBrowseLocalLoader::reinitLoader()
{
    reinitWithLoader(loaderWithFolderPath(m_browseType, m_folderPath));
}

void KDBrowseLocalLoader::fileMonitorDidSeeChange(KDFileMonitor*)
{
    reinitLoader();
}

KDListViewElementPtr KDBrowseLocalLoader::createFolderElement(const KDFilePtr& file) const
{
    // The decoded text goes into the record's path; the commands below take the bytes instead.
    const QString relativePath = joinedPath(folder(), file->path());
    // The commands reach the folder by its bytes: its name need not be valid UTF-8.
    const QByteArray fileSystemPath = joinedFileSystemPath(m_folderPath, file);
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeFolder);
    media->setLocation(KDMediaLocationDocuments);
    media->setFilename(file->name());
    media->setPath(relativePath);

    QList<KDCommandPtr> extras;
    // A test for music alone, not for the music bit: in a list of every kind, folders get no play
    // and add commands.
    if (m_browseType == KDBrowseLocalCommand::BrowseTypeMusic) {
        extras.append(KDPlayMusicFolderCommand::commandWithFolderPath(fileSystemPath));
        extras.append(KDPlayMusicFolderCommand::addFolderPathCommand(fileSystemPath));
    }
    extras.append(KDRowActions::present({KDRowActions::addToFavorites()}));
    extras.append(KDRenameLocalCommand::commandWithFolderPath(fileSystemPath));
    extras.append(KDDeleteLocalCommand::commandWithFolderPath(fileSystemPath));

    // The row opens the folder with the same kind, so a music list stays a music list at each
    // level down.
    KDListViewElementPtr row = KDListViewElement::elementWithName(
        file->name(), QStringLiteral("%icons%/folder.png"), false, nullptr, media, kCellClass,
        KDBrowseLocalCommand::commandWithFolderPath(fileSystemPath, m_browseType), extras);
    // Folder rows take their key directly from the file, while file rows get theirs in
    // rowsWithMedia().
    row->setNameSortKey(file->nameSortKey());
    return row;
}

namespace {

// Gives null for a missing record or a type without a row here, such as a folder; composeArrays()
// leaves such rows out.
KDListViewElementPtr fileRow(const KDMediaInfoPtr& media, FileRowExtras& shared)
{
    if (!media)
        return nullptr;
    QString icon;
    KDCommandPtr command;
    QList<KDCommandPtr> extras;
    // The most a row can hold: three music commands plus the four that every file row ends with.
    extras.reserve(7);
    switch (media->type()) {
    case KDMediaTypeMusic:
        icon = QStringLiteral("%icons%/music.png");
        // Unlike the video rows, each music row gets a play command of its own.
        command = KDCommand::command<KDMusicPlayerCommand>();
        extras << KDMusicPlayerCommand::playOneCommand() << KDAddToMusicPlayerCommand::addOneCommand()
               << KDCommand::command<KDAddToMusicPlayerCommand>();
        break;
    case KDMediaTypeVideo:
        icon = QStringLiteral("%icons%/video.png");
        command = shared.videoPlay();
        extras.append(shared.videoShuffle());
        break;
    case KDMediaTypeImage:
        icon = QStringLiteral("%icons%/image.png");
        command = KDCommand::command<KDImagePlayerCommand>();
        break;
    default:
        return nullptr;
    }
    shared.appendFileCommands(extras);
    // The cover comes from the art path the record holds at this moment; a path set after the row
    // is made is not picked up here.
    return KDListViewElement::elementWithName(media->filename(), icon, true,
                                              KNCoverArt::coverWithPath(media->albumArtFile()), media, kCellClass,
                                              command, extras);
}

} // namespace

KDListViewElementPtr KDBrowseLocalLoader::convertMediaInfoToListViewElement(const KDMediaInfoPtr& media)
{
    // A row made alone has its own set of extra commands and gets no name sort key.
    FileRowExtras extras;
    return fileRow(media, extras);
}

QList<KDListViewElementPtr> KDBrowseLocalLoader::composeArrays(const QList<QList<KDMediaInfoPtr>>& arrays)
{
    QList<KDListViewElementPtr> rows;
    // One set serves the whole call, across all arrays. Music delivered in pages comes through
    // here once per page, so its rows share these commands only within a page.
    FileRowExtras extras;
    for (const QList<KDMediaInfoPtr>& array : arrays) {
        for (const KDMediaInfoPtr& media : array) {
            if (KDListViewElementPtr row = fileRow(media, extras))
                rows.append(row);
        }
    }
    return rows;
}

QList<KDListViewElementPtr> KDBrowseLocalLoader::rowsWithMedia(const QList<QList<KDMediaInfoPtr>>& arrays) const
{
    QList<KDListViewElementPtr> rows = composeArrays(arrays);
    // Matches each row to its key by the record pointer. Has to run before finish() empties the
    // table; a record that is not in it gets a default key.
    for (const KDListViewElementPtr& row : std::as_const(rows))
        row->setNameSortKey(m_nameSortKeys.value(row->mediaInfo().get()));
    return rows;
}

void KDBrowseLocalLoader::finish()
{
    // Every row is made: the rows hold the keys they need.
    m_nameSortKeys.clear();
    updateResult(KDLoaderResultDone);
}

void KDBrowseLocalLoader::updateMetadataAndNotifyWithMedia(const QList<KDMediaInfoPtr>& media, bool containsMusic)
{
    // Without music there are no tags to wait for, so all rows go out in one step.
    if (!containsMusic) {
        addItems(rowsWithMedia({media}));
        finish();
        return;
    }
    // The whole list goes on, videos and pictures included: they keep their places among the music
    // and appear with their page.
    updateMusicMetadataAndNotify(media, 0);
}

void KDBrowseLocalLoader::updateMusicMetadataAndNotify(const QList<KDMediaInfoPtr>& media, qsizetype startIndex)
{
    // The tags are read in list order, five at a time, across the pages: the
    // readings of the next records go on while a page waits for its last
    // one. A page is delivered once every record in it is done, in order.
    m_pagedMedia = media;
    // Brings a start below 0 to the first record and one past the end to the list's size.
    m_deliveredUpTo = std::clamp<qsizetype>(startIndex, 0, media.size());
    // The reading can report after the list was closed or replaced. A weak pointer neither keeps
    // the old loader alive nor lets the callback touch one that is gone.
    const std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    const qsizetype from = m_deliveredUpTo;
    // The reader counts from the start of the part it was given, so `from` is added back: with a
    // start at 20, five records done means the list is read up to 25.
    m_tagReading = KDMusicPlayerAudioInfoManager::initReadingInOrder(
        media.mid(from), [weak, from](qsizetype done) {
            if (const auto self = std::static_pointer_cast<KDBrowseLocalLoader>(weak.lock()))
                self->deliverReadPages(from + done);
        });
}

void KDBrowseLocalLoader::deliverReadPages(qsizetype readUpTo)
{
    const qsizetype total = m_pagedMedia.size();
    // With 25 records, reading up to 7 delivers nothing. Up to 12 delivers records 0 to 9 and
    // stops, as 12 - 10 is less than a page. Up to 25 delivers 10 to 19 and then the short page 20
    // to 24, which passes because everything is read.
    while (m_deliveredUpTo < total && (readUpTo - m_deliveredUpTo >= kMusicPageSize || readUpTo >= total)) {
        const QList<KDMediaInfoPtr> page = m_pagedMedia.mid(m_deliveredUpTo, kMusicPageSize);
        // Moved on before the rows are handed over, so a call that came back in here during
        // addItems() would start at the next page.
        m_deliveredUpTo += page.size();
        addItems(rowsWithMedia({page}));
    }
    // The reading object also marks that the end is still to come: once it is dropped below, a
    // further report returns here and finish() does not run twice.
    if (m_deliveredUpTo < total || !m_tagReading)
        return;
    m_tagReading.reset();
    m_pagedMedia.clear();
    finish();
}

// The date comes from the directory entry, so the sort can be done before any tags are read and
// the pages then follow the sorted order.
void KDBrowseLocalLoader::sortByDateAndNotifyWithMedia(const QList<KDMediaInfoPtr>& media, bool containsMusic)
{
    updateMetadataAndNotifyWithMedia(stableSorted(media, &compareByDate), containsMusic);
}

void KDBrowseLocalLoader::sortByArtistAndNotifyWithMusicArray(const QList<KDMediaInfoPtr>& music,
                                                              const QList<KDMediaInfoPtr>& videos,
                                                              const QList<KDMediaInfoPtr>& images)
{
    sortAndNotifyWithMusicArray(music, videos, images, &compareByArtist);
}

void KDBrowseLocalLoader::sortByAlbumAndNotifyWithMusicArray(const QList<KDMediaInfoPtr>& music,
                                                             const QList<KDMediaInfoPtr>& videos,
                                                             const QList<KDMediaInfoPtr>& images)
{
    sortAndNotifyWithMusicArray(music, videos, images, &compareByAlbum);
}

void KDBrowseLocalLoader::sortByTrackNumberAndNotifyWithMusicArray(const QList<KDMediaInfoPtr>& music,
                                                                   const QList<KDMediaInfoPtr>& videos,
                                                                   const QList<KDMediaInfoPtr>& images)
{
    sortAndNotifyWithMusicArray(music, videos, images, &compareByTrackNumber);
}

void KDBrowseLocalLoader::sortAndNotifyWithMusicArray(const QList<KDMediaInfoPtr>& music,
                                                      const QList<KDMediaInfoPtr>& videos,
                                                      const QList<KDMediaInfoPtr>& images,
                                                      const Comparator& comparator)
{
    // Videos and pictures are not sorted by tags: they go out at once in listing order, videos
    // first, ahead of the music.
    if (!videos.isEmpty() || !images.isEmpty())
        addItems(rowsWithMedia({videos, images}));
    if (music.isEmpty()) {
        finish();
        return;
    }
    const std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    // Music is held back until all of its tags are read, since one late tag could change the first
    // row. The list and comparator are copied because both are references that may be gone when
    // this runs; the list's copy still points to the same records.
    KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(music, [weak, music, comparator]() {
        const auto self = std::static_pointer_cast<KDBrowseLocalLoader>(weak.lock());
        if (!self)
            return;
        // Sorted here and not before the call, because only now do the records hold the tags the
        // comparator looks at.
        self->addItems(self->rowsWithMedia({stableSorted(music, comparator)}));
        self->finish();
    });
}

// Oldest first. Equal dates give 0, and the stable sort then keeps the listing order.
int KDBrowseLocalLoader::compareByDate(const KDMediaInfoPtr& a, const KDMediaInfoPtr& b)
{
    if (a->creationDate() < b->creationDate())
        return -1;
    if (a->creationDate() > b->creationDate())
        return 1;
    return 0;
}

// Lowest number first; also the last step of the album and artist orders.
int KDBrowseLocalLoader::compareByTrackNumber(const KDMediaInfoPtr& a, const KDMediaInfoPtr& b)
{
    if (a->trackNumber() < b->trackNumber())
        return -1;
    if (a->trackNumber() > b->trackNumber())
        return 1;
    return 0;
}

int KDBrowseLocalLoader::compareByAlbum(const KDMediaInfoPtr& a, const KDMediaInfoPtr& b)
{
    // Tracks of one album come out in track order. Music without an album compares equal here, so
    // it stands together at the end, ordered by track number.
    const int byAlbum = compareTexts(a->album(), b->album());
    return byAlbum != 0 ? byAlbum : compareByTrackNumber(a, b);
}

int KDBrowseLocalLoader::compareByArtist(const KDMediaInfoPtr& a, const KDMediaInfoPtr& b)
{
    // Falls back by steps: artist, then album, then track number. Two songs by one artist on
    // albums "A" and "B" are ordered by album, whatever their track numbers.
    const int byArtist = compareTexts(a->artist(), b->artist());
    return byArtist != 0 ? byArtist : compareByAlbum(a, b);
}
