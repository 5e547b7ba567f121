#include "browser/KDRowActions.h"

#include <gtest/gtest.h>

#include <array>

// The row-action catalogue: each action is answered by the maker registered
// for it (and handed the folder name), an action without a maker answers
// nullptr and drops out of a row's list while the other commands keep their
// order, and registering replaces a maker and hands back the one before.
namespace {

constexpr std::array kAllActions{KDRowAction::AddToFavorites, KDRowAction::Download, KDRowAction::DownloadAll};

// A command telling which maker made it, and from which folder name.
class MadeCommand : public KDCommand {
public:
    MadeCommand(KDRowAction action, const QString& folderName) : action(action), folderName(folderName) {}
    KDRowAction action;
    QString folderName;
};

KDRowActions::Maker makerFor(KDRowAction action)
{
    return [action](const QString& folderName) -> KDCommandPtr {
        return std::make_shared<MadeCommand>(action, folderName);
    };
}

// Every case starts with an empty catalogue and leaves the program's own
// makers (the library registers them as the test program loads) as it found them.
class RowActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < kAllActions.size(); ++i)
            saved[i] = KDRowActions::registerMaker(kAllActions[i], {});
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < kAllActions.size(); ++i)
            KDRowActions::registerMaker(kAllActions[i], saved[i]);
    }

    std::array<KDRowActions::Maker, kAllActions.size()> saved;
};

std::shared_ptr<MadeCommand> made(const KDCommandPtr& command)
{
    return std::dynamic_pointer_cast<MadeCommand>(command);
}

TEST_F(RowActionsTest, EachActionIsMadeByItsOwnMakerWithTheFolderName)
{
    for (const KDRowAction action : kAllActions)
        KDRowActions::registerMaker(action, makerFor(action));

    struct Case {
        KDCommandPtr command;
        KDRowAction action;
        QString folderName;
    };
    const Case cases[] = {
        {KDRowActions::addToFavorites(), KDRowAction::AddToFavorites, QString()},
        {KDRowActions::download(), KDRowAction::Download, QString()},
        {KDRowActions::downloadAll(QStringLiteral("Holiday 2024")), KDRowAction::DownloadAll,
         QStringLiteral("Holiday 2024")},
        {KDRowActions::command(KDRowAction::DownloadAll, QStringLiteral("nas")), KDRowAction::DownloadAll,
         QStringLiteral("nas")},
    };
    for (const Case& c : cases) {
        const auto command = made(c.command);
        ASSERT_NE(command, nullptr) << int(c.action);
        EXPECT_EQ(command->action, c.action);
        EXPECT_EQ(command->folderName, c.folderName) << int(c.action);
        EXPECT_EQ(command->folderName.isNull(), c.folderName.isNull()) << int(c.action);
    }
}

TEST_F(RowActionsTest, AnActionWithoutMakerIsLeftOutOfTheRow)
{
    KDRowActions::registerMaker(KDRowAction::AddToFavorites, makerFor(KDRowAction::AddToFavorites));
    KDRowActions::registerMaker(KDRowAction::DownloadAll, makerFor(KDRowAction::DownloadAll));

    EXPECT_EQ(KDRowActions::download(), nullptr);
    EXPECT_EQ(KDRowActions::command(KDRowAction::Download, QStringLiteral("ignored")), nullptr);

    const KDCommandPtr before = KDCommand::command();
    const KDCommandPtr after = KDCommand::command();
    const QList<KDCommandPtr> row = QList<KDCommandPtr>{before}
        + KDRowActions::present({KDRowActions::addToFavorites(), KDRowActions::download(),
                                 KDRowActions::downloadAll(QStringLiteral("Music"))})
        << after;
    ASSERT_EQ(row.size(), 4);
    EXPECT_EQ(row[0], before);
    ASSERT_NE(made(row[1]), nullptr);
    EXPECT_EQ(made(row[1])->action, KDRowAction::AddToFavorites);
    ASSERT_NE(made(row[2]), nullptr);
    EXPECT_EQ(made(row[2])->action, KDRowAction::DownloadAll);
    EXPECT_EQ(made(row[2])->folderName, QStringLiteral("Music"));
    EXPECT_EQ(row[3], after);

    // With no maker at all a row keeps only its own commands.
    KDRowActions::registerMaker(KDRowAction::AddToFavorites, {});
    KDRowActions::registerMaker(KDRowAction::DownloadAll, {});
    for (const KDRowAction action : kAllActions)
        EXPECT_EQ(KDRowActions::command(action, QStringLiteral("x")), nullptr) << int(action);
    EXPECT_TRUE(KDRowActions::present({KDRowActions::addToFavorites(), KDRowActions::download(),
                                       KDRowActions::downloadAll(QStringLiteral("Music"))})
                    .isEmpty());
}

TEST_F(RowActionsTest, RegisteringReplacesTheMakerAndHandsBackTheOneBefore)
{
    const KDCommandPtr first = KDCommand::command();
    const KDCommandPtr second = KDCommand::command();
    EXPECT_FALSE(KDRowActions::registerMaker(KDRowAction::Download, [first](const QString&) { return first; }));
    EXPECT_EQ(KDRowActions::download(), first);

    const KDRowActions::Maker replaced =
        KDRowActions::registerMaker(KDRowAction::Download, [second](const QString&) { return second; });
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced(QString()), first);
    EXPECT_EQ(KDRowActions::download(), second);
    // The other actions are untouched.
    EXPECT_EQ(KDRowActions::addToFavorites(), nullptr);
    EXPECT_EQ(KDRowActions::downloadAll(QStringLiteral("x")), nullptr);
}

} // namespace
