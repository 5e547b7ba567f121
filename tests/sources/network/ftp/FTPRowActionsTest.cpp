/*
 * Checks which extra commands the rows of an FTP listing offer as makers are taken out of the
 * KDRowActions registry. The makers are process-wide state, so the fixture saves them before the
 * test and registers them again after it. In between, each case sets the registry, builds fresh
 * rows from the same entries without a server, and compares the command names in order.
 */
#include "access/ftp/KDACFTPEntry.h"
#include "access/ftp/KDFTP.h"
#include "browser/KDListViewElement.h"
#include "browser/KDRowActions.h"
#include "model/KDMediaInfo.h"
#include "sources/network/ftp/KDBrowseFTPLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

// A listing's rows carry the row actions the catalogue answers, in their
// place among the row's own commands, and leave out an action that has no
// maker without disturbing the others.
namespace {

// The fixture saves and restores just the actions listed here, so one that a case removes must be
// in this array.
constexpr std::array kRowActionsAll{KDRowAction::AddToFavorites, KDRowAction::Download, KDRowAction::DownloadAll};

QStringList extraNames(const KDListViewElementPtr& row)
{
    QStringList names;
    // A null command is kept as a visible name, so a gap left by a missing maker fails the
    // comparison instead of crashing.
    for (const KDCommandPtr& command : row->extraCommands())
        names.append(command ? command->name() : QStringLiteral("<null>"));
    return names;
}

// The test picks rows by position: 0 is the folder, 1 the video, 2 the music file.
QList<KDListViewElementPtr> listingRows()
{
    const QList<KDACFTPEntryPtr> entries{
        std::make_shared<KDACFTPEntry>(KDFTP::typeFolder, QStringLiteral("Films"), 0, QByteArray("Films")),
        std::make_shared<KDACFTPEntry>(KDFTP::typeFile, QStringLiteral("clip.mp4"), 10, QByteArray("clip.mp4")),
        std::make_shared<KDACFTPEntry>(KDFTP::typeFile, QStringLiteral("song.mp3"), 10, QByteArray("song.mp3")),
    };
    return KDBrowseFTPLoader::rowsForEntries(entries, QStringLiteral("uuid"), QStringLiteral("127.0.0.1:2121"),
                                             QStringLiteral("pub/Holiday"));
}

// Each case changes the program's makers and puts them back afterwards.
class FTPRowActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < kRowActionsAll.size(); ++i) {
            // Registering returns the maker it replaces, so an empty one is put in to read the
            // current one, which the next line puts back.
            saved[i] = KDRowActions::registerMaker(kRowActionsAll[i], {});
            KDRowActions::registerMaker(kRowActionsAll[i], saved[i]);
        }
    }
    // Runs even when an ASSERT leaves the test halfway through a case.
    void TearDown() override
    {
        for (std::size_t i = 0; i < kRowActionsAll.size(); ++i)
            KDRowActions::registerMaker(kRowActionsAll[i], saved[i]);
    }

    std::array<KDRowActions::Maker, kRowActionsAll.size()> saved;
};

TEST_F(FTPRowActionsTest, RowsCarryTheRegisteredActionsAndLeaveOutAMissingOne)
{
    struct Case {
        const char* what;
        std::optional<KDRowAction> removed;
        QStringList folder;
        QStringList video;
        QStringList musicTail; // after the music row's own three commands
    };
    const QStringList all{"Add to Favorites", "Download", "Download All"};
    const Case cases[] = {
        {"every maker registered", std::nullopt, {"Add to Favorites"}, all, all},
        {"no favourites", KDRowAction::AddToFavorites, {}, {"Download", "Download All"}, {"Download", "Download All"}},
        {"no download", KDRowAction::Download, {"Add to Favorites"}, {"Add to Favorites", "Download All"},
         {"Add to Favorites", "Download All"}},
        {"no download all", KDRowAction::DownloadAll, {"Add to Favorites"}, {"Add to Favorites", "Download"},
         {"Add to Favorites", "Download"}},
    };
    for (const Case& c : cases) {
        // Sets all three makers each time, which also undoes the previous case's removal. An empty
        // `removed` equals no action, so the first case registers every saved maker.
        for (std::size_t i = 0; i < kRowActionsAll.size(); ++i)
            KDRowActions::registerMaker(kRowActionsAll[i], kRowActionsAll[i] == c.removed ? nullptr : saved[i]);
        const QList<KDListViewElementPtr> rows = listingRows();
        ASSERT_EQ(rows.size(), 3) << c.what;
        EXPECT_EQ(extraNames(rows[0]), c.folder) << c.what;
        EXPECT_EQ(extraNames(rows[1]), c.video) << c.what;
        const QStringList music = extraNames(rows[2]);
        ASSERT_GE(music.size(), 3) << c.what;
        // With Download removed, a music row of five commands leaves "Add to Favorites" and
        // "Download All" from index 3.
        EXPECT_EQ(music.mid(3), c.musicTail) << c.what;
    }
}

} // namespace
