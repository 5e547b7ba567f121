// The document picker command: showing the chooser, the order and kinds of
// picked files, what plays at once and what is asked, and files opened in
// place by another application.
#include "sources/local/KDBrowseDocumentsCommand.h"

#include "access/local/KDiDocumentURL.h"
#include "model/KDUtils.h"
#include "model/KNAlertController.h"
#include "model/KNAnalytics.h"
#include "model/KNUtils.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "player/video/KDMoviePlayer.h"
#include "player/video/KDVLCVideoPlayer.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "support/AnalyticsLog.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds an absolute address and touches no disk, so the file need not exist. A slash in the name
// makes a subfolder: "b/a.mkv" becomes /media/picked/b/a.mkv.
QUrl file(const QString& name)
{
    return QUrl::fromLocalFile(QStringLiteral("/media/picked/") + name);
}

// Keeps the order given and never sorts, so an expected list has to be written in the order the
// command should hand the files on.
QList<QUrl> files(const QStringList& names)
{
    QList<QUrl> urls;
    for (const QString& name : names)
        urls.append(file(name));
    return urls;
}

// One call of a player: which kind and with which files.
struct Played {
    QString kind;
    QList<QUrl> urls;
    // Filled only by the videos recorder; the music and images recorders leave it empty.
    QList<QUrl> subtitles;
    // Compares kind, files and subtitles, and QList equality depends on order, so one EXPECT_EQ on
    // a Played also checks the sorting.
    bool operator==(const Played&) const = default;
};

class DocumentPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests look at the presented screen right after a call, without waiting, so no
        // transition may still be running then.
        ui::Animation::setAnimationsEnabled(false);
        KNAnalytics::configure();
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        // Recorders stand in for the real players: each call appends one entry to `played`, and
        // nothing is opened. A test that wants the real player clears them again with an empty
        // Players.
        KDBrowseDocumentsCommand::Players players;
        players.music = [this](const QList<QUrl>& urls) { played.append({QStringLiteral("music"), urls, {}}); };
        players.videos = [this](const QList<QUrl>& urls, const QList<QUrl>& subtitles) {
            played.append({QStringLiteral("videos"), urls, subtitles});
        };
        players.images = [this](const QList<QUrl>& urls) { played.append({QStringLiteral("images"), urls, {}}); };
        KDBrowseDocumentsCommand::setPlayersForTesting(players);
    }
    void TearDown() override
    {
        // The recorders hold `this` and a test's picker may hold references to its locals. Both
        // live in static state of the command, so they are dropped before the fixture goes away.
        KDBrowseDocumentsCommand::setPlayersForTesting({});
        KDBrowseDocumentsCommand::setPicker({});
        KDVLCVideoPlayer::stop();
        KDMoviePlayer::shared().stop();
        if (root->presentedViewController())
            root->dismissViewController();
        // Windows other than the fixture's own are deleted here. `window` is a member and is
        // destroyed with the fixture, so it must leave the list first or it would be destroyed
        // twice.
        QList<ui::Window*> windows = ui::Application::windows();
        windows.removeAll(&window);
        qDeleteAll(windows);
        // No event loop runs between tests, so objects waiting on deleteLater are deleted by hand
        // while the fixture's window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        // The switch is static and would otherwise stay off for whichever test runs next in the
        // process.
        ui::Animation::setAnimationsEnabled(true);
    }

    // Gives nullptr when the top screen is not an alert, which is how the tests check that no
    // question was asked.
    ui::AlertController* topAlert() const { return qobject_cast<ui::AlertController*>(KNUtils::topViewController()); }
    // Titles come in the order of the alert's actions, so a title's position in the list is the
    // index that performAction takes.
    static QStringList titles(ui::AlertController* alert)
    {
        QStringList list;
        for (const ui::AlertActionPtr& action : alert->actions())
            list.append(action->title());
        return list;
    }
    // Enters where the chooser's answer arrives, so sorting, grouping and playing are tested
    // without showing a chooser.
    void pick(const QList<QUrl>& urls) { KDBrowseDocumentsCommand().documentPicker(nullptr, urls); }

    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    // Only ever appended to by the recorders; a test that picks more than once clears it in
    // between so that a size of 1 means one new call.
    QList<Played> played;
};

} // namespace

TEST_F(DocumentPickerTest, TheCommandOpensOnOneRecordAndShowsTheChooserOverTheTopScreen)
{
    KDBrowseDocumentsCommand command;
    EXPECT_EQ(command.type(), KDCommandTypeExecute);
    EXPECT_EQ(command.name(), QStringLiteral("Open"));

    int shown = 0;
    QWidget* parent = nullptr;
    // The picker answers before it returns, with the files in reverse order, so the sorted result
    // below has to come from the command.
    KDBrowseDocumentsCommand::setPicker([&](QWidget* p, std::function<void(const QList<QUrl>&)> done) {
        ++shown;
        parent = p;
        done(files({"b.mkv", "a.mkv"}));
    });
    command.executeWithMedia(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(parent, window.widget());
    // Exactly one event is expected, so this has to come before the second executeWithMedia
    // further down.
    EXPECT_EQ(loggedEventNames(), QStringList{QStringLiteral("kd_browse_local_document")});
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played.first().urls, files({"a.mkv", "b.mkv"}));

    // A cancelled chooser never answers: nothing plays, nothing is asked.
    played.clear();
    // Drops `done` without calling it, as a cancelled chooser does.
    KDBrowseDocumentsCommand::setPicker([](QWidget*, std::function<void(const QList<QUrl>&)>) {});
    command.executeWithMedia(nullptr);
    EXPECT_TRUE(played.isEmpty());
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(DocumentPickerTest, WithoutAScreenNoChooserIsShown)
{
    ui::Application::setKeyWindow(nullptr);
    bool shown = false;
    KDBrowseDocumentsCommand::setPicker([&](QWidget*, std::function<void(const QList<QUrl>&)>) { shown = true; });
    KDBrowseDocumentsCommand().executeWithMedia(nullptr);
    EXPECT_FALSE(shown);
}

TEST_F(DocumentPickerTest, PickedFilesAreHandedOnInFileBrowserOrder)
{
    // Numbers compare by value, case does not decide before the name does,
    // and the whole address is compared (folder first).
    pick(files({"clip 10.mkv", "Clip 9.mkv", "b/a.mkv", "clip 2.MP4"}));
    ASSERT_EQ(played.size(), 1);
    // 2 < 9 < 10 decides among the clips. A plain character comparison would put "Clip 9" before
    // both lower-case names and "clip 10" before "clip 2".
    EXPECT_EQ(played.first().urls, files({"b/a.mkv", "clip 2.MP4", "Clip 9.mkv", "clip 10.mkv"}));

    played.clear();
    pick(files({"Episode 10.jpg", "Episode 9.jpg"}));
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played.first(), (Played{QStringLiteral("images"), files({"Episode 9.jpg", "Episode 10.jpg"}), {}}));
}

TEST_F(DocumentPickerTest, OneKindPlaysAtOnceWithoutAQuestion)
{
    struct Case {
        QStringList picked;
        Played expected;
    };
    // Subtitles and unknown files do not count as a kind: in the second row the .srt travels with
    // the video and notes.txt is dropped, so one kind is left and no alert appears. "u" has no
    // extension and is dropped as well, and "q.HEIC" shows that case is ignored.
    const QList<Case> cases = {
        {{"a.mkv"}, {QStringLiteral("videos"), files({"a.mkv"}), {}}},
        {{"a.mkv", "a.en.srt", "notes.txt"}, {QStringLiteral("videos"), files({"a.mkv"}), files({"a.en.srt"})}},
        {{"p.png", "q.HEIC"}, {QStringLiteral("images"), files({"p.png", "q.HEIC"}), {}}},
        {{"s.mp3", "t.flac", "u"}, {QStringLiteral("music"), files({"s.mp3", "t.flac"}), {}}},
        // "rm" is a video extension before it is a music one.
        {{"x.rm"}, {QStringLiteral("videos"), files({"x.rm"}), {}}},
    };
    for (const Case& c : cases) {
        played.clear();
        pick(files(c.picked));
        // Stops the test on an empty list, since first() below needs an entry; the message names
        // the row that failed.
        ASSERT_EQ(played.size(), 1) << qPrintable(c.picked.join(','));
        EXPECT_EQ(played.first(), c.expected) << qPrintable(c.picked.join(','));
        EXPECT_EQ(topAlert(), nullptr);
    }
}

TEST_F(DocumentPickerTest, TwoOrThreeKindsAreOfferedInAPlayAlert)
{
    pick(files({"song.mp3", "film.mkv", "film.srt", "film.en.ass"}));
    EXPECT_TRUE(played.isEmpty());
    ui::AlertController* alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Play"));
    EXPECT_TRUE(alert->message().isEmpty());
    EXPECT_EQ(alert->preferredStyle(), ui::AlertController::StyleAlert);
    // Four files give only two kinds: the subtitles get no button and are not counted in "Videos
    // (1)", and Images is left out because no image was picked.
    EXPECT_EQ(titles(alert), (QStringList{"Music (1)", "Videos (1)", "Cancel"}));
    EXPECT_EQ(alert->actions().last()->style(), ui::AlertAction::StyleCancel);
    // Videos: the video with both subtitle files, which the video command
    // matches against it.
    alert->performAction(1);
    ASSERT_EQ(played.size(), 1);
    // The subtitles are sorted too: "film.en.ass" comes before "film.srt", though they were picked
    // the other way round.
    EXPECT_EQ(played.first(),
              (Played{QStringLiteral("videos"), files({"film.mkv"}), files({"film.en.ass", "film.srt"})}));

    played.clear();
    pick(files({"c.jpg", "b.mp4", "a.m4a", "d.png", "e.webm"}));
    alert = topAlert();
    ASSERT_TRUE(alert);
    // The buttons keep the order music, videos, images whatever was picked first; here the pick
    // starts with an image.
    EXPECT_EQ(titles(alert), (QStringList{"Music (1)", "Videos (2)", "Images (2)", "Cancel"}));
    alert->performAction(2);
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played.first(), (Played{QStringLiteral("images"), files({"c.jpg", "d.png"}), {}}));

    // Cancel plays nothing.
    played.clear();
    pick(files({"a.mp3", "b.avi"}));
    alert = topAlert();
    ASSERT_TRUE(alert);
    // Without images the buttons are Music, Videos, Cancel, so index 2 is Cancel here, while it
    // was Images in the pick before.
    alert->performAction(2);
    EXPECT_TRUE(played.isEmpty());
}

TEST_F(DocumentPickerTest, NothingPlayableShowsUnsupportedFormat)
{
    // Subtitles alone count as nothing playable, just like files of unknown kind or without an
    // extension.
    for (const QStringList& picked : {QStringList{"a.srt", "b.SUB"}, QStringList{"notes.txt", "archive.zip", "noext"}}) {
        pick(files(picked));
        EXPECT_TRUE(played.isEmpty());
        ui::AlertController* alert = topAlert();
        ASSERT_TRUE(alert) << qPrintable(picked.join(','));
        EXPECT_EQ(alert->title(), QStringLiteral("Error"));
        EXPECT_EQ(alert->message(), QStringLiteral("Unsupported format"));
        // The alert is answered and pending deletions are run, so the next pass and the final
        // nullptr check cannot find this alert again.
        alert->performAction(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // An empty pick does nothing at all.
    pick({});
    EXPECT_TRUE(played.isEmpty());
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(DocumentPickerTest, AFileOpenedInPlacePlaysByItsKind)
{
    struct Case {
        QString name;
        QString kind; // empty: "Unsupported format"
    };
    const QList<Case> cases = {
        {"movie.MKV", "videos"}, {"photo.jpeg", "images"}, {"tune.ogg", "music"},
        {"movie.srt", ""},       {"readme", ""},
    };
    for (const Case& c : cases) {
        played.clear();
        // A single address goes in without a chooser, yet it is sorted into kinds by the same
        // rules: a lone .srt is unsupported here too.
        KDBrowseDocumentsCommand::openWithUrl(file(c.name));
        if (c.kind.isEmpty()) {
            EXPECT_TRUE(played.isEmpty()) << qPrintable(c.name);
            ui::AlertController* alert = topAlert();
            ASSERT_TRUE(alert) << qPrintable(c.name);
            EXPECT_EQ(alert->message(), QStringLiteral("Unsupported format"));
            alert->performAction(0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            continue;
        }
        ASSERT_EQ(played.size(), 1) << qPrintable(c.name);
        EXPECT_EQ(played.first(), (Played{c.kind, {file(c.name)}, {}})) << qPrintable(c.name);
    }
}

TEST_F(DocumentPickerTest, APickedVideoPlaysWhereItLiesInTheEnginePlayer)
{
    // With the recorders cleared the command uses its real players, so the engine player is
    // presented on `root`. The file does not exist; only the player's address and name are
    // checked, not playback.
    KDBrowseDocumentsCommand::setPlayersForTesting({});
    pick(files({"far away.mkv"}));
    auto* player = qobject_cast<KDVLCVideoPlayer*>(root->presentedViewController());
    ASSERT_TRUE(player);
    auto address = std::dynamic_pointer_cast<KDiDocumentURL>(player->url());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->url(), file("far away.mkv"));
    EXPECT_EQ(player->name(), QStringLiteral("far away.mkv"));
}

// The desktop's own file dialog, driven by keys: it opens in the user's
// folder of the list's kind (the home where there is none), and the one video
// picked in it plays at once in the engine player.
TEST_F(DocumentPickerTest, TheFileDialogOpensInTheKindsFolderAndPlaysTheVideoPickedThere)
{
    // Declared before the Env objects and so destroyed after them: the variables are restored
    // before the folder they point to is removed.
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    // The user's folders are looked up under this home (and no user-dirs file).
    struct Env {
        const char* name;
        QByteArray previous = qgetenv(name);
        // qgetenv returns an empty array both for an unset and for an empty variable, so this flag
        // tells them apart. Both members read the environment at construction, which has to happen
        // before the qputenv calls below.
        bool was = qEnvironmentVariableIsSet(name);
        // Runs on every way out of the test, including the early return of a failed ASSERT.
        ~Env() { was ? qputenv(name, previous) : qunsetenv(name); }
    } homeVar{"HOME"}, configVar{"XDG_CONFIG_HOME"};
    qputenv("HOME", QFile::encodeName(user.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(user.filePath(QStringLiteral(".config"))));
    const QString videos = user.filePath(QStringLiteral("Videos"));
    const QString music = user.filePath(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().mkpath(videos));
    ASSERT_TRUE(QDir().mkpath(music));
    const QString lecture = QDir(videos).filePath(QStringLiteral("long lecture.mkv"));
    {
        QFile out(lecture);
        // An empty file is enough, as only the address and name of the opened player are checked.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }

    const QList<std::pair<qint32, QString>> cases = {
        {KDBrowseLocalCommand::BrowseTypeVideos, videos},
        {KDBrowseLocalCommand::BrowseTypeMusic, music},
        {KDBrowseLocalCommand::BrowseTypeImages, user.path()}, // no Pictures folder
        {KDBrowseLocalCommand::BrowseTypeAll, user.path()},
    };
    for (const auto& [kind, folder] : cases) {
        KDBrowseDocumentsCommand command;
        command.setBrowseType(kind);
        EXPECT_EQ(command.startFolder(), folder) << kind;
    }

    KDBrowseDocumentsCommand::setPlayersForTesting({});
    window.widget()->show();
    KDBrowseDocumentsCommand command;
    command.setBrowseType(KDBrowseLocalCommand::BrowseTypeVideos);
    // No picker is set, so the real dialog opens. The call returns while the dialog is still up,
    // which lets the test find it and type into it.
    command.executeWithMedia(nullptr);
    auto* dialog = window.widget()->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), videos);
    // "fileNameEdit" is the object name inside Qt's own dialog widget; a native system dialog
    // would have no such child.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    QTest::keyClicks(name, QStringLiteral("long lecture.mkv"));
    // Return accepts the dialog, and the player is presented while the key is being handled, so no
    // wait is needed before looking for it.
    QTest::keyClick(name, Qt::Key_Return);

    auto* player = qobject_cast<KDVLCVideoPlayer*>(root->presentedViewController());
    ASSERT_TRUE(player);
    auto address = std::dynamic_pointer_cast<KDiDocumentURL>(player->url());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->url(), QUrl::fromLocalFile(lecture));
    EXPECT_EQ(player->name(), QStringLiteral("long lecture.mkv"));
}

TEST_F(DocumentPickerTest, TheChooserOffersMediaAndSubtitleFilters)
{
    const QStringList filters = KDBrowseDocumentsCommand::nameFilters();
    ASSERT_EQ(filters.size(), 5);
    // Each entry is a filter's index and some of the patterns it must hold, not the full list.
    // Both "*.srt" and "*.SRT" are expected, so the filters list the two cases separately.
    const QList<std::pair<int, QStringList>> expected = {
        {0, {"*.mkv", "*.MKV", "*.mp3", "*.png", "*.srt"}},
        {1, {"*.mkv", "*.mp4", "*.webm"}},
        {2, {"*.mp3", "*.flac", "*.ogg"}},
        {3, {"*.jpg", "*.png"}},
        {4, {"*.srt", "*.ass", "*.sub", "*.SRT"}},
    };
    for (const auto& [index, patterns] : expected) {
        // Takes the patterns out of the parentheses: "Videos (*.mkv *.mp4)" gives "*.mkv *.mp4)"
        // after section, loses the ")" to chopped, and splits into two words. Whole words are
        // compared, so a longer pattern cannot pass for a shorter one.
        const QStringList words = filters[index].section('(', 1).chopped(1).split(' ');
        for (const QString& pattern : patterns)
            EXPECT_TRUE(words.contains(pattern)) << qPrintable(filters[index]) << " lacks " << qPrintable(pattern);
    }
    EXPECT_TRUE(filters[1].startsWith(QStringLiteral("Videos (")));
    EXPECT_FALSE(filters[1].split(' ').contains(QStringLiteral("*.mp3")));
    EXPECT_FALSE(filters[4].split(' ').contains(QStringLiteral("*.mkv")));
}
