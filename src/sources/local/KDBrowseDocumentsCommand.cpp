/*
 * Lets the user pick local files and plays them by kind. executeWithMedia opens a dialog or an
 * installed picker, whose result goes to documentPicker; that sorts the files, splits them by
 * extension, and plays the one kind found or asks which to play. openWithUrl handles a single
 * address without a dialog. Installed pickers and players live in static slots, so they apply to
 * all instances of the command until set again.
 */
#include "sources/local/KDBrowseDocumentsCommand.h"

#include "model/KNAlertController.h"
#include "model/KNAlertUtils.h"
#include "model/KNAnalytics.h"
#include "model/KNMediaFormats.h"
#include "model/KNUtils.h"
#include "model/LocalizedCompare.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/ViewController.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

namespace {

// An empty function selects the built-in dialog, so installing an empty picker brings that dialog
// back.
KDBrowseDocumentsCommand::Picker& installedPicker()
{
    static KDBrowseDocumentsCommand::Picker picker;
    return picker;
}

// Each member is tested on its own by the play helpers below: one player can be replaced while the
// others stay real.
KDBrowseDocumentsCommand::Players& installedPlayers()
{
    static KDBrowseDocumentsCommand::Players players;
    return players;
}

void playMusic(const QList<QUrl>& urls)
{
    if (const auto& music = installedPlayers().music)
        music(urls);
    else
        KDMusicPlayerCommand::playMusicInPlaceWithUrls(urls);
}

void playVideos(const QList<QUrl>& urls, const QList<QUrl>& subtitlesURLs)
{
    if (const auto& videos = installedPlayers().videos)
        videos(urls, subtitlesURLs);
    else
        KDVideoPlayerCommand::playVideosInPlaceWithUrls(urls, subtitlesURLs);
}

void playImages(const QList<QUrl>& urls)
{
    if (const auto& images = installedPlayers().images)
        images(urls);
    else
        KDImagePlayerCommand::playImagesInPlaceWithUrls(urls);
}

// The extension as the address gives it: what follows the last dot of the
// file name (none for a name without a dot, or whose only dot leads).
QString pathExtension(const QUrl& url)
{
    // "a.tar.gz" gives "gz". ".srt" has its dot at position 0 and gives nothing, and so does
    // "film.", where nothing follows the dot.
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// The file dialog of the desktop: several existing files, non-modal for the
// event loop (the result arrives through `done`). The dialog built from
// widgets reports its pick through `accepted` only (not `urlsSelected`), so
// the pick is read from the dialog once it is accepted.
void fileDialog(QWidget* parent, const QString& folder, std::function<void(const QList<QUrl>&)> done)
{
    auto* dialog = new QFileDialog(parent);
    // Closing deletes the dialog, which matters most when there is no parent to do it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(KDBrowseDocumentsCommand::nameFilters());
    dialog->setDirectory(folder);
    // The dialog is also the context object, so the connection ends with it and the captured
    // pointer cannot outlive it. Cancelling does not emit `accepted`, so `done` is not called
    // then.
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [dialog, done = std::move(done)] { done(dialog->selectedUrls()); });
    // Returns at once, before the user has picked anything; a local captured by reference in
    // `done` would be gone by the time it runs.
    dialog->open();
}

QString patterns(const QStringList& extensions)
{
    QStringList list;
    // The extensions "mp4" and "264" give "*.mp4 *.MP4 *.264": one without letters has no separate
    // upper-case form.
    for (const QString& extension : extensions) {
        list << QStringLiteral("*.") + extension;
        // Name filters are matched case by case on Linux.
        if (extension.toUpper() != extension)
            list << QStringLiteral("*.") + extension.toUpper();
    }
    return list.join(QLatin1Char(' '));
}

} // namespace

KDBrowseDocumentsCommand::KDBrowseDocumentsCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Open"));
}

void KDBrowseDocumentsCommand::setBrowseType(qint32 browseType)
{
    m_browseType = browseType;
}

QString KDBrowseDocumentsCommand::startFolder() const
{
    QStandardPaths::StandardLocation location;
    switch (m_browseType) {
    case KDBrowseLocalCommand::BrowseTypeVideos:
        location = QStandardPaths::MoviesLocation;
        break;
    case KDBrowseLocalCommand::BrowseTypeMusic:
        location = QStandardPaths::MusicLocation;
        break;
    case KDBrowseLocalCommand::BrowseTypeImages:
        location = QStandardPaths::PicturesLocation;
        break;
    default:
        // Any browse type other than the three media kinds starts in the home folder.
        return QDir::homePath();
    }
    const QString folder = QStandardPaths::writableLocation(location);
    // The standard folder can be unknown, which gives an empty path, or not exist on disk; both
    // fall back to the home folder.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void KDBrowseDocumentsCommand::setPicker(Picker picker)
{
    installedPicker() = std::move(picker);
}

void KDBrowseDocumentsCommand::setPlayersForTesting(Players players)
{
    installedPlayers() = std::move(players);
}

QStringList KDBrowseDocumentsCommand::nameFilters()
{
    const QStringList videos = KNMediaFormats::videoExtensions();
    const QStringList music = KNMediaFormats::musicExtensions();
    const QStringList images = KNMediaFormats::imageExtensions();
    const QStringList subtitles = KNMediaFormats::availableSubtitlesExtensions();

    QStringList all = videos + music + images + subtitles;
    // An extension listed under two kinds would otherwise appear twice in the combined filter.
    all.removeDuplicates();
    // Qt reads the patterns from the parentheses, as in "Videos (*.mp4 *.MP4)", so a translated
    // title must not bring parentheses of its own.
    const auto filter = [](const char* title, const QStringList& extensions) {
        return QStringLiteral("%1 (%2)").arg(foundation::localized(title), patterns(extensions));
    };
    return {filter("Media files", all), filter("Videos", videos), filter("Music", music), filter("Images", images),
            filter("Subtitles", subtitles)};
}

void KDBrowseDocumentsCommand::executeWithMedia(const KDMediaInfoPtr&)
{
    // Logged before the screen is looked up, so an attempt that finds none is counted too.
    KNAnalytics::logEventWithName(QStringLiteral("browse_local"), QStringLiteral("document"));
    ui::ViewController* top = KNUtils::topViewController();
    if (!top)
        return;
    // The view is asked for only once it is loaded; until then the dialog opens without a parent.
    QWidget* parent = top->isViewLoaded() ? top->view()->window() : nullptr;
    // The pick needs nothing of this command, so the dialog does not keep it.
    auto done = [](const QList<QUrl>& urls) { KDBrowseDocumentsCommand().documentPicker(nullptr, urls); };
    // The browse type affects the built-in dialog alone: an installed picker receives the parent
    // and the callback, but no start folder.
    if (const Picker& picker = installedPicker())
        picker(parent, done);
    else
        fileDialog(parent, startFolder(), done);
}

void KDBrowseDocumentsCommand::documentPicker(QWidget*, const QList<QUrl>& didPickDocumentsAtURLs)
{
    // An empty pick ends silently, unlike a pick of files that cannot be played, which raises an
    // alert below.
    if (didPickDocumentsAtURLs.isEmpty())
        return;

    QList<QUrl> sorted = didPickDocumentsAtURLs;
    // The split below keeps this order, so it is also the order in which each player receives its
    // files. Addresses that compare equal stay as picked.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QUrl& a, const QUrl& b) {
        return localizedStandardCompare(a.toString(QUrl::FullyEncoded), b.toString(QUrl::FullyEncoded)) < 0;
    });

    QList<QUrl> videos, images, music, subtitles;
    for (const QUrl& url : sorted) {
        const QString extension = pathExtension(url);
        // The first matching kind wins, so an extension supported both as video and as music
        // counts as video. A file of no known kind is left out without a message as long as
        // something else can be played.
        if (KNMediaFormats::videoExtensionSupported(extension))
            videos.append(url);
        else if (KNMediaFormats::imageExtensionSupported(extension))
            images.append(url);
        else if (KNMediaFormats::musicExtensionSupported(extension))
            music.append(url);
        else if (KNMediaFormats::subtitlesExtensionSupported(extension))
            subtitles.append(url);
    }

    // One playable kind. The action owns a copy of its list, because an alert button is pressed
    // after this method has returned and its locals are gone.
    struct Choice {
        QString title;
        qsizetype count;
        std::function<void()> action;
    };
    QList<Choice> choices;
    // The order of these checks is the order of the buttons. Subtitles add no choice of their own
    // and only accompany the videos, so picking nothing but subtitle files ends in the alert for
    // unsupported formats.
    if (!music.isEmpty())
        choices.append({foundation::localized("Music"), music.size(), [music] { playMusic(music); }});
    if (!videos.isEmpty())
        choices.append({foundation::localized("Videos"), videos.size(),
                        [videos, subtitles] { playVideos(videos, subtitles); }});
    if (!images.isEmpty())
        choices.append({foundation::localized("Images"), images.size(), [images] { playImages(images); }});

    if (choices.isEmpty()) {
        KNAlertUtils::showError(foundation::localized("Unsupported format"));
        return;
    }
    // With a single kind there is nothing to ask, and playback starts at once.
    if (choices.size() == 1) {
        choices.first().action();
        return;
    }
    KNAlertController* alert =
        KNAlertController::alertControllerWithTitle(foundation::localized("Play"), QString(), KNAlertController::StyleAlert);
    // Two songs, one film and its subtitle file give the buttons "Music (2)" and "Videos (1)"; the
    // subtitle file is not counted.
    for (const Choice& choice : choices) {
        alert->addAction(KNAlertAction::actionWithTitle(QStringLiteral("%1 (%2)").arg(choice.title, QString::number(choice.count)),
                                                        KNAlertAction::StyleDefault, choice.action));
    }
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Cancel"), KNAlertAction::StyleCancel));
    alert->show();
}

void KDBrowseDocumentsCommand::openWithUrl(const QUrl& url)
{
    // Kinds are tried in the same order as in documentPicker. A subtitle address has no branch
    // here and counts as unsupported, and a video starts with an empty subtitle list.
    const QString extension = pathExtension(url);
    if (KNMediaFormats::videoExtensionSupported(extension))
        playVideos({url}, {});
    else if (KNMediaFormats::imageExtensionSupported(extension))
        playImages({url});
    else if (KNMediaFormats::musicExtensionSupported(extension))
        playMusic({url});
    else
        KNAlertUtils::showError(foundation::localized("Unsupported format"));
}
