// The video settings screen: its three sections per device idiom, 52-point
// rows in the first section, the player switches with their tags, the
// subtitle language row following "Auto Turn On", the orientation and
// preferred-language lists, and the reset of played times behind a question
// that says the positions go on every device sharing the sync folder.
#include "settings/SettingsScreenTestSupport.h"

#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "player/video/KDResetPlayedTimeRecordsSettingsCommand.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "player/video/KDVideoPlayerSettings.h"
#include "player/video/KDVideoPlayerSettingsCommand.h"
#include "player/video/KDVideoPlayerSettingsViewController.h"
#include "player/video/KNVideoPlayerSettings.h"
#include "settings/KDSettingsCommand.h"

namespace {

using namespace settingstest;
using Type = KDSettingsCommand::Type;
using Idiom = ui::Device::Idiom;

// These settings are reached through process-wide statics, so a value one test leaves behind could
// otherwise show up in the next. The fixture calls this both before and after each test body.
void resetStores()
{
    KDVideoPlayerSettings::resetShared();
    KNVideoPlayerSettings::resetCachedValues();
    KDVLCVideoPlayerSettings::resetCachedValues();
    KNPlayedTimeSettings::resetShared();
}

// GoogleTest builds a new fixture object for each test, so the constructor and destructor bracket
// every test body. The tests then work on the screen through video() and check stored values
// through defaults().
class VideoSettingsScreensTest : public SettingsScreenTest {
protected:
    // The base class constructor has already finished here, so the stores are reset within the
    // environment it sets up.
    VideoSettingsScreensTest() { resetStores(); }
    // Runs before the base class destructor, so the stores are reset while the base fixture still
    // exists.
    ~VideoSettingsScreensTest() override { resetStores(); }

    KDVideoPlayerSettingsViewController* presentVideo()
    {
        return present(new KDVideoPlayerSettingsViewController(QStringLiteral("Video Player"),
                                                               std::make_shared<KDVideoPlayerSettingsCommand>()));
    }
    // The settings screen sits at the bottom of the navigation stack, so this finds it even while
    // a pushed list covers it; top() gives the list. It needs a screen presented first, because
    // first() on an empty list is invalid.
    KDVideoPlayerSettingsViewController* video() const
    {
        return qobject_cast<KDVideoPlayerSettingsViewController*>(nav->viewControllers().first());
    }
    // Gives the raw stored values, so a test can check what was written under a key separately
    // from what the settings classes report.
    static foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }
};

} // namespace

// Builds the screen once for each idiom and checks the model (sections, names, icons, styles)
// before the drawn table. The idioms differ in the Orientation row, which only the phone has.
TEST_F(VideoSettingsScreensTest, ListPerIdiomWithStylesIconsAndRowHeights)
{
    struct IdiomCase {
        Idiom idiom;
        QStringList firstSection;
    };
    // Orientation comes before the reset row, so the reset row is at index 2 on the pad and index
    // 3 on the phone.
    const IdiomCase cases[] = {
        {Idiom::Pad, {"Native Player", "Next File Autoplay", "Reset Played Time Records"}},
        {Idiom::Phone, {"Native Player", "Next File Autoplay", "Orientation", "Reset Played Time Records"}},
    };
    for (const IdiomCase& c : cases) {
        // The row count identifies the failing pass: 3 means the pad and 4 the phone.
        SCOPED_TRACE(c.firstSection.size());
        // Set before the screen is presented, because the expected rows depend on the idiom.
        ui::Device::setUserInterfaceIdiom(c.idiom);
        KDVideoPlayerSettingsViewController* screen = presentVideo();
        const QList<KDSettingsSectionPtr> sections = screen->sections();
        // Fatal on a mismatch, since the at() calls below would read past the end of a shorter
        // list.
        ASSERT_EQ(sections.size(), 3);
        EXPECT_TRUE(sections.at(0)->title.isEmpty());
        EXPECT_EQ(sections.at(1)->title, QStringLiteral("Audio"));
        EXPECT_EQ(sections.at(2)->title, QStringLiteral("Subtitles"));
        EXPECT_EQ(rowNames(sections.at(0)), c.firstSection);
        EXPECT_EQ(rowNames(sections.at(1)), QStringList{"Preferred Language"});
        EXPECT_EQ(rowNames(sections.at(2)), QStringList{"Auto Turn On"}) << "automatic subtitles are off";

        const KDSettingsListElementPtr native = sections.at(0)->items.at(0);
        EXPECT_EQ(native->details, QStringLiteral("(mp4, mov, m4v, 3gp)"));
        // The native-player row is the only one with style 3. The drawn checks further down expect
        // its cell to be a Subtitle cell, with the format list under the name.
        EXPECT_EQ(native->style, 3);
        for (const KDSettingsSectionPtr& section : sections) {
            for (const KDSettingsListElementPtr& element : section->items) {
                SCOPED_TRACE(element->name.toStdString());
                // Found by name because the row's index differs between the idioms. It is the one
                // row with the Clear icon; all others use Play.
                const bool reset = element->name == QStringLiteral("Reset Played Time Records");
                EXPECT_EQ(element->icon, reset ? QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Clear")
                                               : QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Play"));
                // Compares element pointers, so only the native-player row, checked above, is left
                // out.
                if (element != native) {
                    EXPECT_EQ(element->style, 1);
                }
                EXPECT_EQ(element->command->uiClass(), QStringLiteral("KDSettingsTableViewController"));
            }
        }
        EXPECT_EQ(sections.at(1)->items.at(0)->details, QStringLiteral("Off"));
        // Row 2 of the first section is Orientation only on the phone; on the pad the same index
        // is the reset row.
        if (c.idiom == Idiom::Phone) {
            EXPECT_EQ(sections.at(0)->items.at(2)->details, QStringLiteral("Auto"));
        }

        // Drawn: 52-point rows in the first section, 44 elsewhere; the
        // native-player detail under its name.
        ui::TableView* table = screen->tableView();
        EXPECT_EQ(table->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, 0})->frame.height(), 52);
        EXPECT_EQ(table->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, 1})->frame.height(), 52);
        EXPECT_EQ(table->layoutAttributesForItemAtIndexPath(ui::IndexPath{1, 0})->frame.height(), 44);
        EXPECT_EQ(table->layoutAttributesForItemAtIndexPath(ui::IndexPath{2, 0})->frame.height(), 44);
        EXPECT_EQ(cell(screen, 0, 0)->style(), ui::TableViewCell::Style::Subtitle);
        EXPECT_EQ(cell(screen, 1, 0)->accessoryType(), ui::TableViewCell::AccessoryType::DisclosureIndicator);

        // Closes this screen before the next pass changes the idiom and presents a new one.
        nav->dismissViewController();
        flushDeletes();
    }
}

// Flips each switch once and checks the new value twice: through the settings class and directly
// under its key in the defaults. Neither switch changes the set of rows, so no reload notification
// is expected.
TEST_F(VideoSettingsScreensTest, PlayerSwitchesStoreTheirValuesWithoutReloading)
{
    KDVideoPlayerSettingsViewController* screen = presentVideo();
    struct SwitchCase {
        int row;
        const char* key;
        std::function<bool()> value;
    };
    const SwitchCase cases[] = {
        {0, KDVideoPlayerSettings::kNativePlayerKey, [] { return KDVideoPlayerSettings::shared().nativePlayer(); }},
        {1, KDVideoPlayerSettings::kAutoplayNextKey, [] { return KDVideoPlayerSettings::shared().autoplayNext(); }},
    };
    settingstest::NotificationCounter counter({reloadNotification()});
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.key);
        ui::Switch* control = switchAt(screen, 0, c.row);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->tag(), c.row);
        // The starting value is read rather than assumed, so the test holds whatever the default
        // is: a switch that starts on must end off, and the reverse.
        const bool before = c.value();
        EXPECT_EQ(control->isOn(), before);
        click(control);
        EXPECT_EQ(c.value(), !before);
        // Looking the key up in the dictionary tells a stored false from a missing key, which
        // would give an invalid QVariant.
        EXPECT_EQ(defaults().dictionaryRepresentation().value(QLatin1String(c.key)), QVariant(!before));
    }
    EXPECT_EQ(counter.count(reloadNotification()), 0);
}

// Turning the switch on must add the language row with a single reload while the same screen stays
// on top; turning it off must remove the row again.
TEST_F(VideoSettingsScreensTest, AutoTurnOnBringsThePreferredSubtitleLanguageRow)
{
    KDVideoPlayerSettingsViewController* screen = presentVideo();
    settingstest::NotificationCounter counter({reloadNotification()});
    ui::Switch* control = switchAt(screen, 2, 0);
    ASSERT_NE(control, nullptr);
    // Together with tags 0 and 1 on the first section's switches, this fits section times 1000
    // plus row: 2 * 1000 + 0 = 2000.
    EXPECT_EQ(control->tag(), 2000);
    EXPECT_FALSE(control->isOn());

    click(control);
    EXPECT_TRUE(KNVideoPlayerSettings::subtitlesAutoEnable());
    EXPECT_EQ(defaults().dictionaryRepresentation().value(QLatin1String(KNVideoPlayerSettings::kSubtitlesAutoEnableKey)),
              QVariant(true));
    EXPECT_EQ(counter.count(reloadNotification()), 1);
    EXPECT_EQ(nav->topViewController(), screen) << "without leaving the screen";
    EXPECT_EQ(rowNames(screen->sections().at(2)), (QStringList{"Auto Turn On", "Preferred Language"}));
    // The table must agree with the section model checked just above, or the new row would exist
    // in the data without being shown.
    EXPECT_EQ(screen->tableView()->numberOfItemsInSection(2), 2);
    EXPECT_EQ(screen->sections().at(2)->items.at(1)->details, QStringLiteral("Off"));

    // The switch is looked up again because the reload may have given the row another cell, so the
    // earlier pointer should not be relied on.
    ui::Switch* again = switchAt(screen, 2, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isOn());
    click(again);
    EXPECT_EQ(rowNames(screen->sections().at(2)), QStringList{"Auto Turn On"});
}

TEST_F(VideoSettingsScreensTest, OrientationListOnThePhone)
{
    ui::Device::setUserInterfaceIdiom(Idiom::Phone);
    // The list has rows 0 to 2 only, so 7 matches none of them. The selection must then fall on
    // row 0 instead of leaving nothing checked.
    defaults().setInteger(7, QLatin1String(KDVLCVideoPlayerSettings::kOrientationKey)); // reads as Auto
    presentVideo();
    tap(video(), 0, 2);
    KDSettingsTableViewController* list = top();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), QStringLiteral("Orientation"));
    ASSERT_EQ(list->sections().size(), 1);
    EXPECT_EQ(list->sections().first()->title, QStringLiteral("Orientation"));
    EXPECT_EQ(rowNames(list->sections().first()), (QStringList{"Auto", "Portrait", "Landscape"}));
    EXPECT_EQ(selectedRows(list->sections().first()), QList<int>{0});
    for (const KDSettingsListElementPtr& element : list->sections().first()->items)
        EXPECT_TRUE(element->icon.isNull());

    // Created after the list is open, so it counts only the reload caused by the choice itself.
    settingstest::NotificationCounter counter({reloadNotification()});
    tap(list, 0, 2);
    // The stored number is the row index: tapping row 2, Landscape, stores 2.
    EXPECT_EQ(defaults().integerForKey(QLatin1String(KDVLCVideoPlayerSettings::kOrientationKey)), 2);
    EXPECT_EQ(counter.count(reloadNotification()), 1);
    EXPECT_EQ(selectedRows(list->sections().first()), QList<int>{2});
    // The settings screen under the list must show the new choice too, without being opened again.
    EXPECT_EQ(video()->sections().at(0)->items.at(2)->details, QStringLiteral("Landscape"));
}

// Runs the same steps for audio and subtitles: open the list, choose French, then go back to Off.
// After each choice it checks the setting, the stored key and the detail text on the settings
// screen.
TEST_F(VideoSettingsScreensTest, PreferredLanguageListsCheckAndStoreTheChoice)
{
    // Without this the subtitles section has only its switch, and there would be no language row
    // at index 1 to tap.
    KNVideoPlayerSettings::setSubtitlesAutoEnable(true);
    struct LanguageCase {
        int section;
        const char* key;
        std::function<KNVideoPlayerSettings::PreferredLanguage()> current;
    };
    const LanguageCase cases[] = {
        {1, KNVideoPlayerSettings::kPreferredAudioLanguageKey, [] { return KNVideoPlayerSettings::preferredAudioLanguage(); }},
        {2, KNVideoPlayerSettings::kPreferredSubtitlesLanguageKey,
         [] { return KNVideoPlayerSettings::preferredSubtitlesLanguage(); }},
    };
    const QList<KNVideoPlayerSettings::PreferredLanguage> languages = KNVideoPlayerSettings::preferredLanguages();
    int french = -1;
    for (int i = 0; i < languages.size(); ++i) {
        if (languages.at(i).value == QStringLiteral("French"))
            french = i;
    }
    // Catches both a missing French entry, which leaves -1, and French at index 0, which is the
    // Off row.
    ASSERT_GT(french, 0);

    presentVideo();
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.key);
        // The audio section has only the language row, at index 0; in the subtitles section it
        // follows the Auto Turn On switch, at index 1.
        const int row = c.section == 1 ? 0 : 1;
        tap(video(), c.section, row);
        KDSettingsTableViewController* list = top();
        ASSERT_NE(list, nullptr);
        // If the tap opened nothing, the settings screen itself would still be on top.
        ASSERT_NE(list, video());
        EXPECT_EQ(list->title(), QStringLiteral("Preferred Language"));
        const KDSettingsSectionPtr section = list->sections().first();
        EXPECT_EQ(section->title, QStringLiteral("Preferred Language"));
        ASSERT_EQ(section->items.size(), languages.size());
        EXPECT_EQ(section->items.first()->name, QStringLiteral("Off"));
        EXPECT_EQ(section->items.at(french)->name, languages.at(french).localizedName);
        EXPECT_EQ(selectedRows(section), QList<int>{0}) << "nothing stored: Off";

        // French may lie below the visible part of a long list, so its row is scrolled into view
        // before the tap.
        list->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, french}, ui::CollectionView::ScrollPosition::Top);
        tap(list, 0, french);
        EXPECT_EQ(c.current().value, QStringLiteral("French"));
        EXPECT_EQ(defaults().stringForKey(QLatin1String(c.key)), QStringLiteral("French"));
        EXPECT_EQ(selectedRows(list->sections().first()), QList<int>{french});
        EXPECT_EQ(video()->sections().at(c.section)->items.at(row)->details, languages.at(french).localizedName);

        list->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, 0}, ui::CollectionView::ScrollPosition::Top);
        tap(list, 0, 0);
        // Off is stored as the absence of a choice: the value is empty and the key is removed,
        // rather than a word for Off being written.
        EXPECT_FALSE(c.current().value.has_value());
        EXPECT_FALSE(defaults().dictionaryRepresentation().contains(QLatin1String(c.key)));
        EXPECT_EQ(video()->sections().at(c.section)->items.at(row)->details, QStringLiteral("Off"));
        // The next pass taps the settings screen again, so the list covering it has to go first.
        nav->popViewController();
        flushDeletes();
    }
}

// Goes through the question twice for each idiom, first cancelling and then confirming, so that
// the stored record is seen to survive the one and disappear with the other.
TEST_F(VideoSettingsScreensTest, ResetAsksThenForgetsEveryPlayedTime)
{
    struct ResetCase {
        Idiom idiom;
        ui::AlertController::Style style;
    };
    const ResetCase cases[] = {
        {Idiom::Pad, ui::AlertController::StyleAlert},
        {Idiom::Phone, ui::AlertController::StyleActionSheet},
    };
    const KNVideoIDPtr id = KNVideoID::videoIDWithPath(QStringLiteral("/Movies/film.mkv"));
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(int(c.idiom));
        ui::Device::setUserInterfaceIdiom(c.idiom);
        // Stored anew in each pass, because the reset at the end of the previous pass removed it.
        // The check that follows makes sure the later null result comes from the reset.
        KNPlayedTimeSettings::shared().setVideo(id, 600, 3600, std::nullopt, std::nullopt);
        ASSERT_NE(KNPlayedTimeSettings::shared().videoInfoForVideoID(id), nullptr);

        KDVideoPlayerSettingsViewController* screen = presentVideo();
        const int resetRow = c.idiom == Idiom::Phone ? 3 : 2;
        // Fatal, so that a changed row order cannot make the test tap another row.
        ASSERT_EQ(screen->sections().at(0)->items.at(resetRow)->name, QStringLiteral("Reset Played Time Records"));

        // Cancel keeps every played time.
        tap(screen, 0, resetRow);
        auto* question = qobject_cast<ui::AlertController*>(screen->presentedViewController());
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->title().isEmpty());
        EXPECT_TRUE(question->message().startsWith(QStringLiteral("Reset Played Time Records")));
        EXPECT_TRUE(question->message().contains(QStringLiteral("every device that shares the sync folder")));
        EXPECT_EQ(question->preferredStyle(), c.style);
        ASSERT_EQ(question->actions().size(), 2);
        EXPECT_EQ(question->actions().at(0)->title(), QStringLiteral("Reset"));
        EXPECT_EQ(question->actions().at(0)->style(), ui::AlertAction::StyleDestructive);
        EXPECT_EQ(question->actions().at(1)->title(), QStringLiteral("Cancel"));
        EXPECT_EQ(question->actions().at(1)->style(), ui::AlertAction::StyleCancel);
        // The argument is the index in actions(): 1 is Cancel and 0 is Reset, as checked above.
        question->performAction(1);
        flushDeletes();
        // The cancelled question must be gone, or the next lookup could find it instead of a new
        // one.
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_NE(KNPlayedTimeSettings::shared().videoInfoForVideoID(id), nullptr);

        // Reset forgets them and confirms.
        tap(screen, 0, resetRow);
        question = qobject_cast<ui::AlertController*>(screen->presentedViewController());
        ASSERT_NE(question, nullptr);
        question->performAction(0);
        // Checked before the confirmation is answered: the record is already gone when Reset has
        // run, and OK only closes the message.
        EXPECT_EQ(KNPlayedTimeSettings::shared().videoInfoForVideoID(id), nullptr);
        auto* done = qobject_cast<ui::AlertController*>(screen->presentedViewController());
        ASSERT_NE(done, nullptr);
        // The confirmation must be a separate alert, not the question still showing.
        EXPECT_NE(done, question);
        EXPECT_EQ(done->title(), QStringLiteral("Played time records have been reset"));
        EXPECT_TRUE(done->message().isEmpty());
        // The confirmation is a plain alert on both idioms, while the question is an action sheet
        // on the phone.
        EXPECT_EQ(done->preferredStyle(), ui::AlertController::StyleAlert);
        ASSERT_EQ(done->actions().size(), 1);
        EXPECT_EQ(done->actions().first()->title(), QStringLiteral("OK"));
        EXPECT_EQ(done->actions().first()->style(), ui::AlertAction::StyleDefault);
        done->performAction(0);
        flushDeletes();

        nav->dismissViewController();
        flushDeletes();
    }
}
