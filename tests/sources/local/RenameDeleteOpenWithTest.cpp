// The rename, delete and open-with commands of Documents rows: what they ask,
// what they do on disk (type suffixes and extensions kept, subtitles taken
// along unless another video uses them), what they refuse, and how a failure
// is reported.
#include "access/local/KDLocalURL.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDBrowseLocalLoader.h"
#include "sources/local/KDDeleteLocalCommand.h"
#include "sources/local/KDLocalOpenWithCommand.h"
#include "sources/local/KDRenameLocalCommand.h"

#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/app/OpenWith.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/PrivateBus.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Runs the commands against a real Documents folder and a real window. The commands present their
// alerts on the window's root controller; the helpers find the top one, check it, press a button
// and then look at the files.
class LocalFileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without animations an alert can be examined right after the command has run, so the
        // helpers need no waiting.
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        ASSERT_TRUE(QDir().mkpath(home.documents()));
    }
    void TearDown() override
    {
        // Openers set by a test capture its local variables by reference, so they must not outlast
        // it.
        app::OpenWith::setOpener({});
        // A test that stopped halfway may have left an alert open; it goes before the window does.
        if (root->presentedViewController())
            root->dismissViewController();
        QList<ui::Window*> windows = ui::Application::windows();
        // The fixture's own window is a member and not on the heap, so it has to leave the list
        // before the rest is deleted.
        windows.removeAll(&window);
        qDeleteAll(windows);
        // Carries out pending deleteLater() calls now, while the window and its controller still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The application keeps a pointer to the window, which is destroyed right after this with
        // the fixture.
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
    }

    QString documents(const QString& relative = QString()) const
    {
        // Without an argument this is the folder itself, with no slash at the end.
        return relative.isEmpty() ? home.documents() : home.documents() + QLatin1Char('/') + relative;
    }
    void write(const QString& relative, const QByteArray& data = "data")
    {
        const QString path = documents(relative);
        // Creates the folders on the way, also Documents itself when a test has removed it between
        // two rounds. A failed ASSERT leaves only this helper, but the test is still marked as
        // failed.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QByteArray read(const QString& relative) const
    {
        QFile file(documents(relative));
        // The marker keeps a file that is not there apart from an empty one, which reads as no
        // bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Every file and folder under Documents, relative and sorted.
    QStringList tree() const
    {
        QStringList list;
        // Hidden and system entries are included so that leftovers such as dot files show up too.
        // Links are listed but not followed.
        QDirIterator it(documents(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            list.append(QDir(documents()).relativeFilePath(it.next()));
        // Sorting compares character codes: "Movie.001.srt" comes before "Movie.mkv" because
        // digits precede letters, and capitals precede small letters. Expected lists have to be
        // written in that order.
        list.sort();
        return list;
    }

    // Files by their bytes, for names that are not valid UTF-8 (which Qt
    // would decode to another name).
    QByteArray raw(const QByteArray& relative) const { return QFile::encodeName(documents()) + '/' + relative; }
    void writeRaw(const QByteArray& relative, const QByteArray& data)
    {
        // Goes to the system call directly, so the bytes of the name reach the disk unchanged,
        // without a detour through QString.
        const int fd = ::open(raw(relative).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative.constData();
        // A short write counts as a failure, so a file is either whole or the test fails.
        ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
        ::close(fd);
    }
    QByteArray readRaw(const QByteArray& relative) const
    {
        // Reads at most 64 bytes, which is enough for the few words the tests write; longer
        // content would be cut here.
        QByteArray data(64, '\0');
        const int fd = ::open(raw(relative).constData(), O_RDONLY);
        if (fd < 0)
            return QByteArray("<missing>");
        // Shrinks the buffer to the number of bytes read, so that the comparison does not see the
        // zeros behind them.
        data.resize(::read(fd, data.data(), size_t(data.size())));
        ::close(fd);
        return data;
    }
    // The record the Videos list of `folder` shows under `name`.
    static KDMediaInfoPtr listedVideo(const QString& folder, const QString& name)
    {
        // A minimal delegate that only collects rows. It lives on the stack, which is why the
        // loader has to be detached from it before the function returns.
        struct Rows : KDPlainLoaderDelegate {
            void loaderAddItems(const QList<KDListViewElementPtr>& items) override { rows.append(items); }
            void loaderResultUpdated() override {}
            void loaderReinitWithLoader(KDPlainLoaderPtr) override {}
            QList<KDListViewElementPtr> rows;
        } list;
        auto loader = KDBrowseLocalLoader::loaderWithBrowseType(KDBrowseLocalCommand::BrowseTypeVideos, folder);
        loader->setDelegate(&list);
        loader->start();
        // Asks the loader for its result in turns of the event loop, as this delegate does not
        // note the end itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return loader->result() == KDLoaderResultDone; }, 10000));
        loader->setDelegate(nullptr);
        for (const KDListViewElementPtr& row : list.rows) {
            // Rows without a record are passed over even if their name fits, since the commands
            // need the record.
            if (row->name() == name && row->mediaInfo())
                return row->mediaInfo();
        }
        // Marks the test as failed and returns null, so the caller has to check the pointer before
        // using it.
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return nullptr;
    }

    // The record a Documents list row carries for the file at `relative`.
    static KDMediaInfoPtr record(const QString& relative, const QStringList& subtitles = {})
    {
        auto info = std::make_shared<KDMediaInfo>();
        // Splits at the last slash: "Concerts.music/song.mp3" gives the name "song.mp3" and the
        // path "Concerts.music". With no slash the index is -1, so mid(0) takes the whole string
        // and the path stays null.
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        info->setFilename(relative.mid(slash + 1));
        info->setPath(slash < 0 ? QString() : relative.left(slash));
        // Only the mp3 extension makes a music record; whatever else a test names becomes a video.
        info->setType(relative.endsWith(QLatin1String(".mp3")) ? KDMediaTypeMusic : KDMediaTypeVideo);
        info->setLocation(KDMediaLocationDocuments);
        info->setUrl(KDLocalURL::initWithFilePath(relative));
        QVector<KNURLPtr> urls;
        for (const QString& subtitle : subtitles)
            urls.append(KDLocalURL::initWithFilePath(subtitle));
        // Without subtitles the record is left as it was built, instead of being given an empty
        // list.
        if (!urls.isEmpty())
            info->setSubtitles(urls);
        return info;
    }

    // Null when the top controller is not an alert, so it also tells that none is open.
    ui::AlertController* topAlert() const { return qobject_cast<ui::AlertController*>(KNUtils::topViewController()); }
    QStringList actionTitles(ui::AlertController* alert) const
    {
        QStringList titles;
        for (const ui::AlertActionPtr& action : alert->actions())
            titles.append(action->title());
        return titles;
    }

    // Runs the rename command and answers its alert with `text` (OK) or
    // cancels it; returns what the text field showed first.
    QString rename(const std::shared_ptr<KDRenameLocalCommand>& command, const KDMediaInfoPtr& media,
                   const QString& text, bool ok = true)
    {
        // The alert is up when this call returns; the file is touched only once its button has
        // been pressed.
        command->executeWithMedia(media);
        ui::AlertController* alert = topAlert();
        if (!alert || alert->title() != QLatin1String("Rename") || alert->textFields().size() != 1) {
            // Returning here keeps the lines below from reading the text field of an alert that is
            // not there.
            ADD_FAILURE() << "no rename alert";
            return QString();
        }
        EXPECT_EQ(alert->preferredStyle(), ui::AlertController::StyleAlert);
        EXPECT_TRUE(alert->message().isEmpty());
        // The order matters beyond the looks: performAction() below goes by index, 0 for Cancel
        // and 1 for OK.
        EXPECT_EQ(actionTitles(alert), (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
        const QString shown = alert->textFields().first()->text();
        // The text is entered before a cancel as well, so that a cancel which renamed after all
        // would show on disk.
        alert->textFields().first()->setText(text);
        alert->performAction(ok ? 1 : 0);
        // Removes the answered alert for good before the caller looks for the next one, such as an
        // error.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown;
    }
    // Runs the delete command and confirms (or cancels) its alert; returns
    // the alert's message.
    QString remove(const std::shared_ptr<KDDeleteLocalCommand>& command, const KDMediaInfoPtr& media,
                   bool confirm = true)
    {
        command->executeWithMedia(media);
        ui::AlertController* alert = topAlert();
        if (!alert || alert->title() != QLatin1String("Delete")) {
            ADD_FAILURE() << "no delete alert";
            return QString();
        }
        // As in rename(), the index given to performAction() relies on this order: 0 cancels and 1
        // deletes.
        EXPECT_EQ(actionTitles(alert), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete")}));
        EXPECT_EQ(alert->actions().at(0)->style(), ui::AlertAction::StyleDefault);
        // The destructive style belongs to the button that deletes; Cancel has the default one.
        EXPECT_EQ(alert->actions().at(1)->style(), ui::AlertAction::StyleDestructive);
        const QString message = alert->message();
        alert->performAction(confirm ? 1 : 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return message;
    }

    // The message of the error alert on top, closed after reading; a null
    // string when no error is up.
    QString takeError()
    {
        auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
        // Other alerts are left open and count as no error, so a forgotten question cannot pass as
        // a report.
        if (!alert || alert->title() != QLatin1String("Error"))
            return QString();
        const QString message = alert->message();
        // Closes the alert through its first action, which leaves the screen free for the next
        // command in the same test.
        alert->performAction(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return message;
    }

    // Each call makes a new command, so nothing carries over from one use to the next.
    static std::shared_ptr<KDRenameLocalCommand> renameFile() { return KDCommand::command<KDRenameLocalCommand>(); }
    static std::shared_ptr<KDDeleteLocalCommand> deleteFile() { return KDCommand::command<KDDeleteLocalCommand>(); }

    testsupport::TestHome home;
    // Declared after the home and so destroyed before it: the user interface is gone when the home
    // goes.
    ui::Window window;
    ui::ViewController* root = new ui::ViewController; // owned by the window
};

} // namespace

TEST_F(LocalFileCommandsTest, CommandsActOnOneRecordUnderTheirNames)
{
    EXPECT_EQ(renameFile()->type(), KDCommandTypeExecute);
    EXPECT_EQ(renameFile()->name(), QStringLiteral("Rename"));
    EXPECT_FALSE(renameFile()->isDelete());
    EXPECT_EQ(deleteFile()->type(), KDCommandTypeExecute);
    EXPECT_EQ(deleteFile()->name(), QStringLiteral("Delete"));
    EXPECT_TRUE(deleteFile()->isDelete());
    const auto openWith = KDCommand::command<KDLocalOpenWithCommand>();
    // Differs from the other two by taking a view along with the record: the test further down
    // passes the row it was started from.
    EXPECT_EQ(openWith->type(), KDCommandTypeExecuteWithView);
    EXPECT_EQ(openWith->name(), QStringLiteral("Open with..."));
    // The folder is kept as given, with its parent and the parent's suffix.
    EXPECT_EQ(KDRenameLocalCommand::commandWithFolder(QStringLiteral("B.videos/A"))->folder(),
              QStringLiteral("B.videos/A"));
    EXPECT_EQ(KDDeleteLocalCommand::commandWithFolder(QStringLiteral("B.videos/A"))->folder(),
              QStringLiteral("B.videos/A"));
}

TEST_F(LocalFileCommandsTest, FolderRenameKeepsTheTypeSuffixAndTheParent)
{
    struct Case {
        const char* folder;
        const char* shown;
        const char* typed;
        const char* result;
    };
    // The field shows the last part of the path without its type suffix, and the suffix is put
    // back afterwards: "Clips.video.folder" shows "Clips", and "Shorts" becomes
    // "Shorts.video.folder". In "B.videos/A" the suffix belongs to the parent, so only "A"
    // changes. "Plain" has none, and none is added.
    const Case cases[] = {
        {"Concerts.music", "Concerts", "Live", "Live.music"},
        {"Clips.video.folder", "Clips", "Shorts", "Shorts.video.folder"},
        {"B.videos/A", "A", "C", "B.videos/C"},
        {"Plain", "Plain", "Other name", "Other name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = QString::fromUtf8(c.folder);
        // A file inside tells a moved folder from one that was newly created under the typed name.
        write(folder + QStringLiteral("/inside.mp3"), "song");
        // There is no record for a folder; the command works on the path it was created with.
        EXPECT_EQ(rename(KDRenameLocalCommand::commandWithFolder(folder), nullptr, QString::fromUtf8(c.typed)),
                  QString::fromUtf8(c.shown));
        EXPECT_TRUE(takeError().isNull());
        EXPECT_FALSE(QFileInfo::exists(documents(folder)));
        EXPECT_EQ(read(QString::fromUtf8(c.result) + QStringLiteral("/inside.mp3")), QByteArray("song"));
    }
}

TEST_F(LocalFileCommandsTest, FileRenameKeepsTheExtension)
{
    write(QStringLiteral("Concerts.music/song.mp3"), "tune");
    EXPECT_EQ(rename(renameFile(), record(QStringLiteral("Concerts.music/song.mp3")), QStringLiteral("tune")),
              QStringLiteral("song"));
    EXPECT_TRUE(takeError().isNull());
    // Comparing the whole tree shows both that the old name is gone and that the parent kept its
    // own.
    EXPECT_EQ(tree(), (QStringList{QStringLiteral("Concerts.music"), QStringLiteral("Concerts.music/tune.mp3")}));
    EXPECT_EQ(read(QStringLiteral("Concerts.music/tune.mp3")), QByteArray("tune"));
}

TEST_F(LocalFileCommandsTest, VideoRenameTakesItsSubtitlesUnderTheNewName)
{
    struct Case {
        const char* name;
        QStringList subtitles; // in the order the list attached them
        QStringList result;
    };
    // A single subtitle takes the video's new name and its own last extension: "Film.en.srt"
    // becomes "Movie.srt". With two, that could make names collide, so they get numbers of three
    // digits before the extension, starting at 001 in the order of the record.
    const Case cases[] = {
        {"one subtitle keeps only its last extension",
         {QStringLiteral("Film.en.srt")},
         {QStringLiteral("Movie.mkv"), QStringLiteral("Movie.srt")}},
        {"several are numbered in attachment order",
         {QStringLiteral("Film.srt"), QStringLiteral("Film.en.ass")},
         {QStringLiteral("Movie.001.srt"), QStringLiteral("Movie.002.ass"), QStringLiteral("Movie.mkv")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind; write() creates the folder again.
        QDir(documents()).removeRecursively();
        write(QStringLiteral("Film.mkv"), "video");
        // Each subtitle holds its own old name as content, which tells afterwards where a renamed
        // file came from.
        for (const QString& subtitle : c.subtitles)
            write(subtitle, subtitle.toUtf8());
        rename(renameFile(), record(QStringLiteral("Film.mkv"), c.subtitles), QStringLiteral("Movie"));
        EXPECT_TRUE(takeError().isNull());
        EXPECT_EQ(tree(), c.result);
    }
    // The numbered names carry the content of the subtitle in that place.
    EXPECT_EQ(read(QStringLiteral("Movie.002.ass")), QByteArray("Film.en.ass"));
}

TEST_F(LocalFileCommandsTest, RefusedNamesShowTheErrorAndChangeNothing)
{
    write(QStringLiteral("song.mp3"));
    write(QStringLiteral("Concerts.music/a.mp3"));
    write(QStringLiteral("Concerts.music/Live.music/b.mp3"));
    const QStringList before = tree();
    // Covers an empty name, the two dot entries, names with a slash that would lead into or out of
    // the folder, and one with a zero character, at which a C string would end: it would turn into
    // plain "x".
    const QString names[] = {
        QString(),         QStringLiteral("."),     QStringLiteral(".."),
        QStringLiteral("a/b"), QStringLiteral("../../escape"), QStringLiteral("x") + QChar(0) + QStringLiteral("y"),
        QStringLiteral("/"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The same name is tried on a file and on a folder, since the two take their names from
        // different places: the record and the command.
        rename(renameFile(), record(QStringLiteral("song.mp3")), name);
        // The message gives the name as the text field showed it, without extension or type
        // suffix.
        EXPECT_EQ(takeError(), QStringLiteral("Could not rename \"song\""));
        rename(KDRenameLocalCommand::commandWithFolder(QStringLiteral("Concerts.music")), nullptr, name);
        EXPECT_EQ(takeError(), QStringLiteral("Could not rename \"Concerts\""));
        // Compared after every name, so that SCOPED_TRACE points to the one that changed
        // something.
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(LocalFileCommandsTest, RenameNeverReplacesAnExistingItem)
{
    write(QStringLiteral("song.mp3"), "song");
    write(QStringLiteral("tune.mp3"), "tune");
    // The typed name has no extension; the clash arises only after ".mp3" is put back and makes it
    // "tune.mp3".
    rename(renameFile(), record(QStringLiteral("song.mp3")), QStringLiteral("tune"));
    EXPECT_EQ(takeError(), QStringLiteral("Could not rename \"song\""));
    // The contents tell that neither file was written over, which the names alone would not show.
    EXPECT_EQ(read(QStringLiteral("song.mp3")), QByteArray("song"));
    EXPECT_EQ(read(QStringLiteral("tune.mp3")), QByteArray("tune"));

    // An empty folder of the target name is not replaced either.
    write(QStringLiteral("Concerts.music/a.mp3"));
    // Worth its own case because a plain POSIX rename puts a folder in the place of an empty one
    // without an error.
    ASSERT_TRUE(QDir().mkpath(documents(QStringLiteral("Live.music"))));
    rename(KDRenameLocalCommand::commandWithFolder(QStringLiteral("Concerts.music")), nullptr, QStringLiteral("Live"));
    EXPECT_EQ(takeError(), QStringLiteral("Could not rename \"Concerts\""));
    EXPECT_TRUE(QFileInfo::exists(documents(QStringLiteral("Concerts.music/a.mp3"))));
    EXPECT_TRUE(QDir(documents(QStringLiteral("Live.music"))).isEmpty());

    // A subtitle whose new name is taken stays where it was; the video moves.
    write(QStringLiteral("Film.mkv"));
    // The contents differ, so the checks below can tell which subtitle lies under which name.
    write(QStringLiteral("Film.srt"), "film");
    write(QStringLiteral("Movie.srt"), "movie");
    rename(renameFile(), record(QStringLiteral("Film.mkv"), {QStringLiteral("Film.srt")}), QStringLiteral("Movie"));
    // The video decides the outcome: its rename worked, so the subtitle left behind is not
    // reported.
    EXPECT_TRUE(takeError().isNull());
    EXPECT_TRUE(QFileInfo::exists(documents(QStringLiteral("Movie.mkv"))));
    EXPECT_EQ(read(QStringLiteral("Film.srt")), QByteArray("film"));
    EXPECT_EQ(read(QStringLiteral("Movie.srt")), QByteArray("movie"));
}

TEST_F(LocalFileCommandsTest, CancelChangesNothing)
{
    write(QStringLiteral("song.mp3"));
    write(QStringLiteral("Concerts.music/a.mp3"));
    const QStringList before = tree();
    // The new name is free and valid, so nothing but the cancel holds the rename back.
    rename(renameFile(), record(QStringLiteral("song.mp3")), QStringLiteral("tune"), false);
    rename(KDRenameLocalCommand::commandWithFolder(QStringLiteral("Concerts.music")), nullptr, QStringLiteral("Live"),
           false);
    remove(deleteFile(), record(QStringLiteral("song.mp3")), false);
    remove(KDDeleteLocalCommand::commandWithFolder(QStringLiteral("Concerts.music")), nullptr, false);
    EXPECT_EQ(tree(), before);
    // With the root controller on top again, neither the question nor an error is still open.
    EXPECT_EQ(KNUtils::topViewController(), root);
}

TEST_F(LocalFileCommandsTest, DeleteRemovesAVideoWithItsSubtitles)
{
    write(QStringLiteral("Film.mkv"));
    write(QStringLiteral("Film.srt"));
    write(QStringLiteral("Film.en.srt"));
    write(QStringLiteral("Other.mkv"));
    // The subtitles go by the record and not by the order on disk. The question names the file
    // with its extension, unlike the rename alert.
    EXPECT_EQ(remove(deleteFile(),
                     record(QStringLiteral("Film.mkv"), {QStringLiteral("Film.en.srt"), QStringLiteral("Film.srt")})),
              QStringLiteral("Delete \"Film.mkv\"?"));
    EXPECT_TRUE(takeError().isNull());
    EXPECT_EQ(tree(), QStringList{QStringLiteral("Other.mkv")});
}

TEST_F(LocalFileCommandsTest, FolderDeleteRemovesEverythingInsideButNotWhatLinksPointTo)
{
    // Lies outside Documents and is reached from there only through the link made below.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile kept(outside.filePath(QStringLiteral("kept.mp3")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    write(QStringLiteral("B.videos/Concerts.music/a.mp3"));
    write(QStringLiteral("B.videos/Concerts.music/Live/b.mp3"));
    // The link sits two levels down, so the removal meets it while it works through the folders
    // and has to delete the link itself.
    ASSERT_TRUE(QFile::link(outside.path(), documents(QStringLiteral("B.videos/Concerts.music/Live/elsewhere"))));

    // For a folder the question leaves out the type suffix: "Concerts.music" is asked about as
    // "Concerts".
    EXPECT_EQ(remove(KDDeleteLocalCommand::commandWithFolder(QStringLiteral("B.videos/Concerts.music")), nullptr),
              QStringLiteral("Delete \"Concerts\"?"));
    EXPECT_TRUE(takeError().isNull());
    // Only the named folder goes; its parent stays, although it is empty now.
    EXPECT_EQ(tree(), QStringList{QStringLiteral("B.videos")});
    EXPECT_TRUE(kept.exists());
}

// A video whose name, like its subtitle's, is not valid UTF-8, as the Videos
// list shows it: renamed together with its subtitle and deleted, by the
// files' own bytes.
TEST_F(LocalFileCommandsTest, NamesThatAreNotUtf8AreRenamedAndDeletedByTheirBytes)
{
    ASSERT_TRUE(QDir().mkpath(documents(QStringLiteral("Films"))));
    // The bytes ff and fe cannot occur in UTF-8, so decoding loses them and the shown name no
    // longer leads back to the file.
    writeRaw("Films/bad\xff\xfe.mkv", "video");
    writeRaw("Films/bad\xff\xfe.srt", "subtitle");
    writeRaw("Films/other\xe9.mkv", "other");
    const QString replacement(QChar::ReplacementCharacter);
    // One replacement character stands for each of the two bytes, which makes the shown name "bad"
    // with two of them.
    const QString shown = QStringLiteral("bad") + replacement + replacement;

    // Comes from the real list and not from record(), which starts from a QString and so could not
    // carry the original bytes.
    const KDMediaInfoPtr video = listedVideo(QStringLiteral("Films"), shown + QStringLiteral(".mkv"));
    ASSERT_TRUE(video);
    // The subtitle has to be matched to its video first; otherwise the rename below would have
    // nothing to take along.
    ASSERT_EQ(video->subtitles().size(), 1);
    EXPECT_EQ(rename(renameFile(), video, QStringLiteral("Good")), shown);
    EXPECT_TRUE(takeError().isNull());
    EXPECT_EQ(readRaw("Films/Good.mkv"), "video");
    EXPECT_EQ(readRaw("Films/Good.srt"), "subtitle");
    // Qt's own listing leaves out the name it cannot decode.
    EXPECT_EQ(tree(), (QStringList{QStringLiteral("Films"), QStringLiteral("Films/Good.mkv"),
                                   QStringLiteral("Films/Good.srt")}));
    // The second file also has a byte that cannot be decoded, and must not be touched by the
    // rename of the first.
    EXPECT_EQ(readRaw("Films/other\xe9.mkv"), "other");

    const KDMediaInfoPtr other = listedVideo(QStringLiteral("Films"), QStringLiteral("other") + replacement + QStringLiteral(".mkv"));
    ASSERT_TRUE(other);
    EXPECT_EQ(remove(deleteFile(), other), QStringLiteral("Delete \"other") + replacement + QStringLiteral(".mkv\"?"));
    EXPECT_TRUE(takeError().isNull());
    // Read by bytes because tree() would not list this name even if the file were still there.
    EXPECT_EQ(readRaw("Films/other\xe9.mkv"), "<missing>");
    EXPECT_EQ(tree(), (QStringList{QStringLiteral("Films"), QStringLiteral("Films/Good.mkv"),
                                   QStringLiteral("Films/Good.srt")}));
}

TEST_F(LocalFileCommandsTest, ASubtitleAnotherVideoUsesStaysOnDeleteAndRename)
{
    // Film.srt belongs to both parts; Film.part1.en.srt to the first only.
    const QStringList files = {QStringLiteral("Film.part1.mkv"), QStringLiteral("Film.part2.mkv"),
                               QStringLiteral("Film.part1.en.srt"), QStringLiteral("Film.srt")};
    // The record attaches both files to part 1, as both names fit it; the command has to find out
    // by itself that part 2 uses one of them.
    const QStringList subtitles = {QStringLiteral("Film.part1.en.srt"), QStringLiteral("Film.srt")};

    for (const QString& file : files)
        write(file);
    rename(renameFile(), record(QStringLiteral("Film.part1.mkv"), subtitles), QStringLiteral("Movie"));
    EXPECT_TRUE(takeError().isNull());
    // Film.srt stays for part 2. That leaves one subtitle to move, so it becomes "Movie.srt"
    // without a number: one that stays behind does not count.
    EXPECT_EQ(tree(), (QStringList{QStringLiteral("Film.part2.mkv"), QStringLiteral("Film.srt"),
                                   QStringLiteral("Movie.mkv"), QStringLiteral("Movie.srt")}));

    // The rename used up the files, so the delete starts again from the same four.
    QDir(documents()).removeRecursively();
    for (const QString& file : files)
        write(file);
    remove(deleteFile(), record(QStringLiteral("Film.part1.mkv"), subtitles));
    EXPECT_TRUE(takeError().isNull());
    EXPECT_EQ(tree(), (QStringList{QStringLiteral("Film.part2.mkv"), QStringLiteral("Film.srt")}));
}

TEST_F(LocalFileCommandsTest, DeleteFailureIsReported)
{
    write(QStringLiteral("Locked.music/song.mp3"));
    const QString file = documents(QStringLiteral("Locked.music/song.mp3"));
    const QString parent = documents(QStringLiteral("Locked.music"));
    // Stays -1 for an ordinary user. Later it decides which of the two locks has to be undone.
    int fd = -1;
    if (::geteuid() == 0) {
        // Permissions do not hold back root; an immutable file does.
        fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
        int flags = 0;
        // Reads the flags first and adds the immutable one to them, so the others are kept. The
        // comma expression sets the flag and then writes it back within the condition, and any
        // step that fails ends in a skip.
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0
            || (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)) {
            if (fd >= 0)
                ::close(fd);
            GTEST_SKIP() << "running as root on a file system without immutable files";
        }
    } else {
        // Deleting a file needs write permission on its folder and not on the file, so the folder
        // is the one to lock.
        ASSERT_TRUE(QFile::setPermissions(parent, QFile::ReadOwner | QFile::ExeOwner));
    }

    remove(deleteFile(), record(QStringLiteral("Locked.music/song.mp3")));
    // Both findings are stored before the lock is removed and checked only after it, so a failed
    // check cannot leave a locked file in the temporary home.
    const QString error = takeError();
    const bool stillThere = QFileInfo::exists(file);

    if (fd >= 0) {
        int flags = 0;
        ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
        // Takes away only the immutable flag and leaves the others as they were read.
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
    } else {
        QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EXPECT_TRUE(stillThere);
    EXPECT_EQ(error, QStringLiteral("Could not delete \"song.mp3\""));
}

TEST_F(LocalFileCommandsTest, OpenWithShowsTheWaitAlertWhileTheFileIsHandedOver)
{
    write(QStringLiteral("Concerts.music/Live Set.mp3"));
    QUrl handed;
    app::OpenWith::Finished finish;
    // Keeps the callback instead of calling it, which holds the hand-over open so that the wait
    // alert can be examined.
    app::OpenWith::setOpener([&](const QUrl& file, app::OpenWith::Finished finished) {
        handed = file;
        finish = std::move(finished);
    });

    auto command = KDCommand::command<KDLocalOpenWithCommand>();
    QWidget row;
    // The opener has run by the time this returns, so the URL and the callback are already there.
    command->executeWithMedia(record(QStringLiteral("Concerts.music/Live Set.mp3")), &row);
    EXPECT_EQ(handed, QUrl::fromLocalFile(documents(QStringLiteral("Concerts.music/Live Set.mp3"))));
    ui::AlertController* wait = topAlert();
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->title(), QStringLiteral(" Please wait..."));
    EXPECT_TRUE(wait->message().isEmpty());
    // The alert has no button: it goes only when the hand-over ends.
    EXPECT_TRUE(wait->actions().isEmpty());
    EXPECT_EQ(command->alert(), wait);

    // The row may be rebuilt meanwhile; the command lives until the end.
    std::weak_ptr<KDLocalOpenWithCommand> weak = command;
    command.reset();
    // The test has dropped its pointer, so what keeps the command now is the pending hand-over.
    ASSERT_FALSE(weak.expired());
    ASSERT_TRUE(finish);
    finish(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(KNUtils::topViewController(), root);
    // The callback object in "finish" still exists here, so the command must have let go of itself
    // when the callback ran and not wait for it to be destroyed.
    EXPECT_TRUE(weak.expired());

    // Nothing takes the file: the wait alert goes away all the same.
    app::OpenWith::setOpener([](const QUrl&, app::OpenWith::Finished finished) { finished(false); });
    command = KDCommand::command<KDLocalOpenWithCommand>();
    command->executeWithMedia(record(QStringLiteral("Concerts.music/Live Set.mp3")), &row);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(KNUtils::topViewController(), root);
    // The command is still held here, so it can be asked whether it forgot the alert and the
    // controller.
    EXPECT_EQ(command->alert(), nullptr);
    EXPECT_TRUE(command->controller().isEmpty());
}

// The desktop's hand-over against a portal of our own on a private bus: the
// file goes as a descriptor to OpenFile with "ask" set, and the hand-over ends
// when the request answers; with no portal on the bus the default
// application (here a URL handler of the test) takes the file at once.
namespace {

// Answers as the portal would: it notes the call, returns the path of a request object and then
// sends that request's Response signal with the result the test chose. The fields hold what the
// last call carried.
class FakePortal : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Noted before the check below, so calls it turns down also appear in the list and make
        // the test's comparison fail.
        calls << message.interface() + QLatin1Char('.') + message.member();
        const bool openFile = message.member() == QLatin1String("OpenFile") && message.arguments().size() == 3;
        const bool openURI = message.member() == QLatin1String("OpenURI") && message.arguments().size() == 3;
        if (message.interface() != QLatin1String("org.freedesktop.portal.OpenURI") || !(openFile || openURI)) {
            // Returning true says that the message was dealt with, by an error reply in this case.
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        if (openFile) {
            // Argument 1 is the descriptor. It is examined at once, because it is valid only as
            // long as this object holds it.
            const auto fd = message.arguments().at(1).value<QDBusUnixFileDescriptor>();
            // The kernel shows what a descriptor refers to as a link under /proc/self/fd, which
            // gives the path back without reading the file.
            openedPath = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd.fileDescriptor())).symLinkTarget();
            if (fd.isValid())
                descriptorFlags = ::fcntl(fd.fileDescriptor(), F_GETFL);
        } else {
            openedPath = message.arguments().at(1).toString();
        }
        // The map arrives still in its D-Bus form, so it takes qdbus_cast to unpack it.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(2));
        ask = options.value(QStringLiteral("ask")).toBool();
        // The request path is built from the caller's bus name and its token: ":1.42" loses the
        // colon and has its dot replaced, which gives "1_42", so the path ends in "1_42/" and the
        // token. The caller can thus know the path before the reply comes.
        QString sender = message.service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // The reply with the path goes out first and the result follows as a signal on that path.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response =
            QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << uint(answer) << QVariantMap();
        connection.send(response);
        return true;
    }

    // Sent as the first value of the response; 0 stands for success.
    uint answer = 0;
    QStringList calls;
    QString openedPath;
    // With -1 as the start value, a call that brought no valid descriptor can be told from one
    // with flags.
    int descriptorFlags = -1;
    bool ask = false;
};

// Stands in for the default application: takes every file URL handed to it.
class DefaultApplication : public QObject {
    Q_OBJECT
public:
    // The handler is registered by the name of the slot, so "open" has to stay a slot under
    // exactly that name. It applies to the whole process while this object lives.
    DefaultApplication() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Taken back before the object is gone, as Qt would otherwise go on sending file URLs to it.
    ~DefaultApplication() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

TEST_F(LocalFileCommandsTest, TheDesktopHandOverGoesThroughThePortalChooser)
{
    // Never the desktop's own bus: that one would show a real chooser.
    testsupport::PrivateBus bus;
    // Without a daemon there is no bus to test on, so the test is skipped and does not fail.
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection portalBus = bus.connect(QStringLiteral("fake-portal"));
    ASSERT_TRUE(portalBus.isConnected());
    // The program gets a connection of its own, so its calls go over the bus to the portal like
    // those between two programs.
    QDBusConnection programBus = bus.connect(QStringLiteral("program"));
    ASSERT_TRUE(programBus.isConnected());
    // The file travels as a descriptor, so a connection that cannot pass one would make the checks
    // below pointless.
    ASSERT_TRUE(programBus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    FakePortal portal;
    // The object is in place before the name is taken: whoever sees the service on the bus can
    // already call it.
    ASSERT_TRUE(portalBus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // Set up for the portal rounds as well, to show that the file does not go both ways.
    DefaultApplication defaultApplication;

    write(QStringLiteral("Live Set.mp3"));
    const QString file = documents(QStringLiteral("Live Set.mp3"));
    for (uint answer : {0u, 1u, 2u}) {
        SCOPED_TRACE(answer);
        portal.answer = answer;
        // What the previous round recorded has to go, or it could pass for this round's call.
        portal.calls.clear();
        portal.openedPath.clear();
        portal.descriptorFlags = -1;
        std::optional<bool> result;
        // The result is captured by reference and starts out empty, so a value in it means that
        // the callback has run.
        app::OpenWith::openWithDesktop(QUrl::fromLocalFile(file), [&result](bool opened) { result = opened; },
                                       programBus);
        // The waiting loop also serves the portal, which lives in the same thread; blocking here
        // would keep it from answering.
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        EXPECT_EQ(*result, answer == 0); // 1: the user cancelled the chooser, 2: it failed
        EXPECT_EQ(portal.calls, QStringList{QStringLiteral("org.freedesktop.portal.OpenURI.OpenFile")});
        // The kernel's link shows the path with symbolic links resolved, so the expected path is
        // resolved too.
        EXPECT_EQ(portal.openedPath, QFileInfo(file).canonicalFilePath());
        EXPECT_EQ(portal.descriptorFlags & O_PATH, O_PATH) << "a descriptor of the path, not of its bytes";
        EXPECT_TRUE(portal.ask);
    }
    EXPECT_TRUE(defaultApplication.opened.isEmpty()) << "the portal answered every time";

    // No portal on the bus: the default application takes the file.
    ASSERT_TRUE(portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // A fresh, empty result, so the wait below cannot end on the outcome of an earlier round.
    std::optional<bool> result;
    app::OpenWith::openWithDesktop(QUrl::fromLocalFile(file), [&result](bool opened) { result = opened; }, programBus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    EXPECT_TRUE(*result);
    // The handler gets the plain file URL, exactly once.
    EXPECT_EQ(defaultApplication.opened, QList<QUrl>{QUrl::fromLocalFile(file)});
}

#include "RenameDeleteOpenWithTest.moc"
