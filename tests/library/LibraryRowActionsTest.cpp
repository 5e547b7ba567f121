#include "browser/KDRowActions.h"
#include "library/KDAddToFavoritesCommand.h"
#include "library/KDDownloadAllCommand.h"
#include "library/KDDownloadCommand.h"

#include <gtest/gtest.h>

// Any program that links the library has its row actions in the catalogue as
// it starts: favourites, the one shared "Download", and "Download All" into
// the folder named by the listing.
TEST(LibraryRowActionsTest, TheLibraryAnswersEveryRowActionWithItsCommand)
{
    EXPECT_NE(std::dynamic_pointer_cast<KDAddToFavoritesCommand>(KDRowActions::addToFavorites()), nullptr);
    EXPECT_EQ(KDRowActions::download(), KDDownloadCommand::command());

    const auto downloadAll =
        std::dynamic_pointer_cast<KDDownloadAllCommand>(KDRowActions::downloadAll(QStringLiteral("Holiday 2024")));
    ASSERT_NE(downloadAll, nullptr);
    EXPECT_EQ(downloadAll->folderName(), QStringLiteral("Holiday 2024"));
    EXPECT_EQ(downloadAll->name(), QStringLiteral("Download All"));
}
