/*
 * Runs the "Add to Favorites" command on made-up records and checks both of its effects: the
 * shared favourites list and the confirming alert. The fixture counts change notifications, so a
 * test can tell how often the list was changed as well as what it holds. Alerts are found through
 * the top view controller and closed by performing their first action.
 */
#include "library/KDAddToFavoritesCommand.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNCustomViewController.h"
#include "model/KNUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// Type and server are the same for every record, so two records differ just by filename and path.
KDMediaInfoPtr record(const QString& filename, const QString& path)
{
    auto info = std::make_shared<KDMediaInfo>();
    info->setType(KDMediaTypeVideo);
    info->setLocation(KDMediaLocationSMBHost);
    info->setServerID(QStringLiteral("nas"));
    info->setFilename(filename);
    info->setPath(path);
    return info;
}

class AddToFavoritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the observer is added, so the reset cannot add to `changes`.
        KDFavorites::resetShared();
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        // The callback writes to this fixture, and `this` is also passed last as the key by which
        // TearDown removes it. Left registered, it would write to a destroyed object.
        foundation::NotificationCenter::defaultCenter().addObserver(
            KDFavorites::favoritesChangedNotification(), nullptr,
            [this](const foundation::Notification&) { ++changes; }, this);
    }
    void TearDown() override
    {
        foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
        ui::Application::setKeyWindow(nullptr);
        KDFavorites::resetShared();
    }

    // Null when the top controller is not an alert.
    KNAlertController* topAlert() const { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }

    testsupport::TestHome home;
    ui::Window window;
    // Kept to compare with the top controller once an alert has closed; do not delete it here.
    ui::ViewController* root = new ui::ViewController; // owned by the window
    std::shared_ptr<KDAddToFavoritesCommand> command = KDCommand::command<KDAddToFavoritesCommand>();
    int changes = 0;
};

} // namespace

TEST_F(AddToFavoritesTest, IsAnExecuteCommandNamedAddToFavorites)
{
    EXPECT_EQ(command->type(), KDCommandTypeExecute);
    EXPECT_EQ(command->name(), QStringLiteral("Add to Favorites"));
    EXPECT_FALSE(command->isDelete());
}

TEST_F(AddToFavoritesTest, AddsTheRecordAndConfirmsWithAnAlertFromTheTopController)
{
    auto movie = record(QStringLiteral("Holiday 2023.mkv"), QStringLiteral("/share/Holiday 2023.mkv"));
    command->executeWithMedia(movie);

    // Shared pointers compare by address, so the list must hold this very object, not a copy.
    EXPECT_EQ(KDFavorites::shared().favorites(), QList<KDMediaInfoPtr>{movie});
    EXPECT_EQ(changes, 1);

    KNAlertController* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    // The alert shows in a window of its own above the main window.
    ASSERT_NE(alert->alertWindow(), nullptr);
    EXPECT_NE(qobject_cast<KNCustomViewController*>(alert->presentingViewController()), nullptr);
    EXPECT_EQ(alert->preferredStyle(), KNAlertController::StyleAlert);
    EXPECT_EQ(alert->title(), QStringLiteral("Favorites"));
    EXPECT_EQ(alert->message(), QStringLiteral("'Holiday 2023.mkv' added"));
    ASSERT_EQ(alert->actions().size(), 1);
    EXPECT_EQ(alert->actions().first()->title(), QStringLiteral("OK"));
    EXPECT_EQ(alert->actions().first()->style(), KNAlertAction::StyleDefault);
    EXPECT_FALSE(alert->actions().first()->handler());

    // "OK" only closes the alert; the favourite stays.
    alert->performAction(0);
    EXPECT_EQ(KNUtils::topViewController(), root);
    EXPECT_EQ(KDFavorites::shared().favorites().size(), 1);
}

TEST_F(AddToFavoritesTest, AddingAnEqualRecordMovesItToTheEnd)
{
    auto first = record(QStringLiteral("a.mkv"), QStringLiteral("/a.mkv"));
    auto other = record(QStringLiteral("b.mkv"), QStringLiteral("/b.mkv"));
    auto again = record(QStringLiteral("a.mkv"), QStringLiteral("/a.mkv"));
    for (const auto& media : {first, other, again}) {
        command->executeWithMedia(media);
        // Each alert is closed before the next record is added, so they do not stack up.
        if (KNAlertController* alert = topAlert())
            alert->performAction(0);
    }
    // The list goes from [first] to [first, other] to [other, again]: the newer object replaces
    // its equal. Three changes for three calls means the replacement announces itself once, not as
    // a removal and an addition.
    EXPECT_EQ(KDFavorites::shared().favorites(), (QList<KDMediaInfoPtr>{other, again}));
    EXPECT_EQ(changes, 3);
}

TEST_F(AddToFavoritesTest, AlertStacksOverAnAlertStillShown)
{
    command->executeWithMedia(record(QStringLiteral("a.mkv"), QStringLiteral("/a.mkv")));
    KNAlertController* firstAlert = topAlert();
    ASSERT_NE(firstAlert, nullptr);
    command->executeWithMedia(record(QStringLiteral("b.mkv"), QStringLiteral("/b.mkv")));
    KNAlertController* secondAlert = topAlert();
    ASSERT_NE(secondAlert, nullptr);
    // Two alerts, two windows: the second stacks above the first, which stays up.
    EXPECT_NE(secondAlert, firstAlert);
    ASSERT_NE(secondAlert->alertWindow(), nullptr);
    EXPECT_NE(secondAlert->alertWindow(), firstAlert->alertWindow());
    // The first alert was not closed, so it must still have its window after the second opens.
    EXPECT_NE(firstAlert->alertWindow(), nullptr);
    EXPECT_EQ(secondAlert->message(), QStringLiteral("'b.mkv' added"));
}

TEST_F(AddToFavoritesTest, WithoutAWindowTheRecordIsStillAdded)
{
    // Takes away the window the fixture set up. Just the list is checked here; the test says
    // nothing about an alert.
    ui::Application::setKeyWindow(nullptr);
    auto movie = record(QStringLiteral("a.mkv"), QStringLiteral("/a.mkv"));
    command->executeWithMedia(movie);
    EXPECT_EQ(KDFavorites::shared().favorites(), QList<KDMediaInfoPtr>{movie});
}

TEST_F(AddToFavoritesTest, NoRecordChangesNothing)
{
    command->executeWithMedia(nullptr);
    EXPECT_TRUE(KDFavorites::shared().favorites().isEmpty());
    EXPECT_EQ(changes, 0);
    // The root still being on top shows that no alert was opened for the null record.
    EXPECT_EQ(KNUtils::topViewController(), root);
}
