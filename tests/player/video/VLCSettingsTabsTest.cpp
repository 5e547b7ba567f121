// The tabs of the in-player settings panel: what each one lists, what a
// choice stores, and how "Done" closes the panel.

#include "VideoSettingsTestSupport.h"

#include "model/KDAlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCControlsLeftRightSwipeSettingsViewController.h"
#include "player/video/KDVLCControlsSettingsViewController.h"
#include "player/video/KDVLCSettingsPickerViewController.h"
#include "player/video/KDVLCSettingsSwitchViewController.h"
#include "player/video/KDVLCVideoSettingsViewController.h"
#include "support/TouchWords.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHash>
#include <QTranslator>
#include <QWidget>

#include <functional>
#include <memory>

using videosettingstest::NotificationCounter;
using videosettingstest::VideoSettingsTest;

namespace {

using Table = KDVLCSettingsTableViewController;
using Grid = KDVLCSettingsCollectionViewController;
using S = KDVLCVideoPlayerSettings;
using N = KNVideoPlayerSettings;

// What one table row shows: title, details and its type (a check mark for a
// marked selection row).
struct Row {
    QString title;
    std::optional<QString> details;
    Table::CellType type;
};

// Titles are kept in model order, so comparing the result with a literal list checks the order of
// the sections as well as their names.
QList<QString> sectionTitles(const Table::Model& model)
{
    QList<QString> titles;
    for (const auto& section : model.sections)
        titles << section.title;
    return titles;
}

// The same for a tile panel. The two model types are separate, so the overload lets a test write
// sectionTitles(panel->model()) for either kind of tab.
QList<QString> sectionTitles(const Grid::Model& model)
{
    QList<QString> titles;
    for (const auto& section : model.sections)
        titles << section.title;
    return titles;
}

QList<QString> rowTitles(const Table::SectionModel& section)
{
    QList<QString> titles;
    for (const auto& cell : section.cells)
        titles << cell.title;
    return titles;
}

// Positions of the marked selection rows.
QList<int> checked(const Table::SectionModel& section)
{
    // The whole type value is compared, so an unmarked selection row and a load row are both left
    // out. The result is a list, not one index, so that two marked rows, or none, show up as a
    // failed comparison.
    QList<int> rows;
    for (int i = 0; i < section.cells.size(); ++i)
        if (section.cells.at(i).type == Table::CellType::selection(true))
            rows << i;
    return rows;
}

QList<int> selectedTiles(const Grid::SectionModel& section)
{
    QList<int> tiles;
    for (int i = 0; i < section.cells.size(); ++i)
        if (section.cells.at(i).selected)
            tiles << i;
    return tiles;
}

// Returns a reference into the panel's model, and the first section wins if two share a title. The
// reference must not be used after a tap, because the tap's action rebuilds the model; look the
// section up again instead. A missing title records a failure and yields a shared empty section,
// so the calling test goes on rather than crashing.
const Table::SectionModel& section(const Table* panel, const QString& title)
{
    for (const auto& s : panel->model().sections)
        if (s.title == title)
            return s;
    static const Table::SectionModel none;
    ADD_FAILURE() << "no section " << title.toStdString();
    return none;
}

// Looks the section up first, so a wrong section title records two failures: one from section()
// and one from here. As with section(), the reference is good until the model is rebuilt.
const Table::CellModel& row(const Table* panel, const QString& sectionTitle, const QString& rowTitle)
{
    for (const auto& cell : section(panel, sectionTitle).cells)
        if (cell.title == rowTitle)
            return cell;
    static const Table::CellModel none;
    ADD_FAILURE() << "no row " << rowTitle.toStdString() << " in " << sectionTitle.toStdString();
    return none;
}

// A tap on a row runs its action with no value (a copy: the action rebuilds
// the model it lives in).
void tap(Table* panel, const QString& sectionTitle, const QString& rowTitle)
{
    const Table::ActionHandler action = row(panel, sectionTitle, rowTitle).actionHandler;
    // ASSERT_TRUE returns from this helper alone. The test that called it carries on, with the
    // failure already recorded.
    ASSERT_TRUE(bool(action));
    action(std::nullopt);
}

// Tiles are addressed by position, not by title, because "Auto" appears in two sections on a
// phone. The handler is copied before the call for the same reason as in tap(). Positions depend
// on the idiom, since a phone has one more section.
void tapTile(Grid* panel, int section, int item)
{
    const std::function<void()> action = panel->model().sections.at(section).cells.at(item).actionHandler;
    ASSERT_TRUE(bool(action));
    action();
}

// Returns a shared record, so a test can compare pointers and tell the very track it handed in
// from another with the same name and index.
KNVLCVideoPlayerTrackPtr track(const QString& name, int index)
{
    return std::make_shared<KNVLCVideoPlayerTrack>(name, index);
}

// Translates a few words, as an installed translation would.
class WordTranslator : public QTranslator {
public:
    explicit WordTranslator(QHash<QString, QString> words) : m_words(std::move(words)) {}
    // No catalogue is loaded into the base class, so it would report itself empty, and Qt treats
    // installing an empty translator as a failure.
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override
    {
        // The lookup ignores context and plural count. An unknown word gives a null string, which
        // Qt reads as "not translated here", so the source text is used instead.
        return m_words.value(QString::fromUtf8(source));
    }

private:
    QHash<QString, QString> m_words;
};

// Common ground for the tab fixtures. It owns one navigation controller at a time, with the panel
// under test at its root, and lists opened from the panel are pushed on top of it. Tests reach
// those lists through choices() and leave them with back().
class TabsTest : public VideoSettingsTest {
protected:
    void SetUp() override
    {
        VideoSettingsTest::SetUp();
        // The tests look at the navigation stack and at the presented controller straight after an
        // action, so no transition may still be running.
        ui::Animation::setAnimationsEnabled(false);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        // With a scale of 1 a pixel is a point, which lets the picture test compare pixel
        // positions with sizes in points.
        ui::Device::setScale(1);
    }
    void TearDown() override
    {
        // The controllers go first, while the device settings and the base fixture are still as
        // the panel knew them. The idiom is then put back because it is process-wide state that
        // the phone tests change.
        m_nav.reset();
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        ui::Device::setScale(0);
        VideoSettingsTest::TearDown();
    }

    // Puts the panel at the root of a navigation controller, as the panel's
    // tab does, and loads it.
    template <class Panel>
    Panel* inNavigation(Panel* panel)
    {
        // Assigning here destroys the navigation controller of an earlier call. A test that makes
        // a second panel must stop using the first panel and the lists opened from it.
        m_nav = std::make_unique<ui::NavigationController>(panel);
        // Asking for the views makes both controllers load, as nothing is put on screen in most of
        // these tests. The tests read the model and title after this point.
        m_nav->view();
        panel->view();
        return panel;
    }
    ui::NavigationController* nav() const { return m_nav.get(); }

    // The choice list on top of the navigation stack.
    KDVLCSettingsSwitchViewController* choices() const
    {
        // The cast gives null when the top controller is something else, for instance the panel
        // itself because a tap pushed nothing. Tests therefore assert on the result before using
        // it.
        return qobject_cast<KDVLCSettingsSwitchViewController*>(m_nav->topViewController());
    }

    // Pops the top screen. A pointer taken from choices() before this call must not be used after
    // it.
    void back() { m_nav->popViewController(); }

    static qint64 stored(const char* key) { return defaults().integerForKey(QLatin1String(key)); }

private:
    std::unique_ptr<ui::NavigationController> m_nav;
};

// ---------------------------------------------------------------- audio and subtitles

class AudioTabTest : public TabsTest {
protected:
    KDVLCAudioSettingsViewController* makePanel(bool withSubtitles = true)
    {
        // The tracks stay in members so that tests can compare the panel's choice with the very
        // records. Track indexes differ from row positions on purpose of the checks: the English
        // subtitles are row 1 but have index 3, so a mix-up of the two would show.
        m_audio = {track(QStringLiteral("Disable"), -1), track(QStringLiteral("Track 1 - [English]"), 1),
                   track(QStringLiteral("Track 2 - [German]"), 2)};
        if (withSubtitles)
            m_subtitles = {track(QStringLiteral("Disable"), -1), track(QStringLiteral("Track 1 - [English]"), 3)};
        // Audio starts on row 1, subtitles on "Disable" at row 0. Without subtitles the panel gets
        // an empty list and a null current track.
        return inNavigation(new KDVLCAudioSettingsViewController(m_audio, m_audio.at(1), m_subtitles,
                                                                 withSubtitles ? m_subtitles.at(0) : nullptr));
    }

    QList<KNVLCVideoPlayerTrackPtr> m_audio;
    QList<KNVLCVideoPlayerTrackPtr> m_subtitles;
};

// Covers the tab as it looks with nothing stored, which also pins the default of each setting: no
// delay, UTF-8, 1x and white.
TEST_F(AudioTabTest, ListsTracksWithTheirChoiceAndTheSubtitleSettings)
{
    auto* panel = makePanel();
    EXPECT_EQ(panel->title(), QStringLiteral("Audio & Subtitles"));
    EXPECT_EQ(panel->chrome()->tabTitle(), QStringLiteral("Audio & Subtitles"));
    EXPECT_EQ(panel->chrome()->tabSymbol(), QStringLiteral("waveform"));
    EXPECT_EQ(panel->chrome()->leftButtonTitle(), QStringLiteral("Done"));

    EXPECT_EQ(sectionTitles(panel->model()),
              (QList<QString>{QStringLiteral("Audio"), QStringLiteral("Subtitles"), QStringLiteral("Subtitles Settings")}));

    const auto& audio = section(panel, QStringLiteral("Audio"));
    EXPECT_EQ(rowTitles(audio), (QList<QString>{QStringLiteral("Disable"), QStringLiteral("Track 1 - [English]"),
                                                QStringLiteral("Track 2 - [German]"), QStringLiteral("Audio Delay")}));
    EXPECT_EQ(checked(audio), QList<int>{1});
    EXPECT_FALSE(audio.cells.at(0).icon.isNull()); // the "audio off" symbol
    // The delay row follows the three tracks within the same section. It is a load row, which
    // opens something, so checked() passes over it and the mark stays on row 1.
    EXPECT_EQ(audio.cells.at(3).type, Table::CellType::load());
    EXPECT_EQ(audio.cells.at(3).details, QStringLiteral("0.0 sec"));
    EXPECT_FALSE(audio.cells.at(1).details.has_value());

    const auto& subtitles = section(panel, QStringLiteral("Subtitles"));
    EXPECT_EQ(rowTitles(subtitles), (QList<QString>{QStringLiteral("Disable"), QStringLiteral("Track 1 - [English]")}));
    EXPECT_EQ(checked(subtitles), QList<int>{0});

    const auto& settings = section(panel, QStringLiteral("Subtitles Settings"));
    // The details stay optional here, so a row without details would differ from one whose details
    // are an empty string.
    QList<std::optional<QString>> details;
    for (const auto& cell : settings.cells) {
        EXPECT_EQ(cell.type, Table::CellType::load());
        details << cell.details;
    }
    EXPECT_EQ(rowTitles(settings), (QList<QString>{QStringLiteral("Encoding"), QStringLiteral("Size"),
                                                   QStringLiteral("Color"), QStringLiteral("Subtitles Delay")}));
    EXPECT_EQ(details, (QList<std::optional<QString>>{QStringLiteral("Universal (UTF-8)"), QStringLiteral("1x"),
                                                      QStringLiteral("White"), QStringLiteral("0.0 sec")}));
}

// Without subtitle tracks the settings for them go too, not just the track list, so one section is
// left.
TEST_F(AudioTabTest, WithoutSubtitleTracksOnlyAudioIsOffered)
{
    auto* panel = makePanel(false);
    EXPECT_EQ(sectionTitles(panel->model()), QList<QString>{QStringLiteral("Audio")});

    // No tracks at all still leave the audio delay.
    auto* bare = inNavigation(new KDVLCAudioSettingsViewController({}, nullptr, {}, nullptr));
    // From here on just the second panel may be used, because making it replaced the navigation
    // controller that held the first.
    ASSERT_EQ(bare->model().sections.size(), 1);
    EXPECT_EQ(rowTitles(bare->model().sections.first()), QList<QString>{QStringLiteral("Audio Delay")});
}

TEST_F(AudioTabTest, PickingATrackKeepsItInThePanelOnly)
{
    auto* panel = makePanel();
    // A snapshot of all the stored settings. Comparing it after both taps shows that a track
    // choice writes nothing at all, rather than checking a few keys one by one.
    const QVariantMap before = defaults().dictionaryRepresentation();

    tap(panel, QStringLiteral("Audio"), QStringLiteral("Track 2 - [German]"));
    tap(panel, QStringLiteral("Subtitles"), QStringLiteral("Track 1 - [English]"));

    EXPECT_EQ(panel->currentAudioTrack(), m_audio.at(2)); // the very record
    EXPECT_EQ(panel->currentSubtitlesTrack(), m_subtitles.at(1));
    // Each section keeps its own mark: the audio mark moves from row 1 to 2 and the subtitle mark
    // from row 0 to 1. Both sections are looked up afresh, as the taps rebuilt the model.
    EXPECT_EQ(checked(section(panel, QStringLiteral("Audio"))), QList<int>{2});
    EXPECT_EQ(checked(section(panel, QStringLiteral("Subtitles"))), QList<int>{1});
    EXPECT_EQ(defaults().dictionaryRepresentation(), before);
}

TEST_F(AudioTabTest, SizeAndColourChoicesAreStoredAtOnce)
{
    struct Case {
        const char* row;
        int choose;
        const char* key;
        qint64 expected;
        const char* details;
    };
    // A size is stored as its row minus 2, so row 5 gives 3, row 0 gives -2 and row 2, the 1x
    // default, gives 0. A colour is stored as its row number. The cases run in turn on one panel,
    // so the third one also checks the way back to the default from another value.
    const Case cases[] = {
        {"Size", 5, N::kSubtitlesScaleKey, 3, "2x"},
        {"Size", 0, N::kSubtitlesScaleKey, -2, "0.5x"},
        {"Size", 2, N::kSubtitlesScaleKey, 0, "1x"},
        {"Color", 4, N::kSubtitlesColorKey, 4, "Yellow"},
        {"Color", 8, N::kSubtitlesColorKey, 8, "Navy"},
    };
    auto* panel = makePanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + std::to_string(c.choose));
        tap(panel, QStringLiteral("Subtitles Settings"), QLatin1String(c.row));
        // The pointer is kept so that the check after select() can tell that this same list is
        // still on top, not a new one pushed in its place.
        auto* list = choices();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->title(), QLatin1String(c.row));
        list->select(c.choose);
        // Read before back(), which shows that the choice is written on selection and does not
        // wait for the list to close.
        EXPECT_EQ(onDisk(c.key).toLongLong(), c.expected);
        // The list stays open with the check mark moved; the panel shows the choice.
        EXPECT_EQ(choices(), list);
        EXPECT_EQ(checked(list->model().sections.first()), QList<int>{c.choose});
        back();
        EXPECT_EQ(row(panel, QStringLiteral("Subtitles Settings"), QLatin1String(c.row)).details,
                  QLatin1String(c.details));
    }
}

// Order matters in both lists, since the stored number is derived from the row. With nothing
// stored, size preselects row 2 (0 + 2) and colour row 0.
TEST_F(AudioTabTest, TheSizeListShowsSixNamesAndTheColourListNine)
{
    auto* panel = makePanel();
    tap(panel, QStringLiteral("Subtitles Settings"), QStringLiteral("Size"));
    ASSERT_NE(choices(), nullptr);
    EXPECT_EQ(choices()->elements(), (QStringList{"0.5x", "0.75x", "1x", "1.25x", "1.5x", "2x"}));
    EXPECT_EQ(choices()->current(), 2);
    back();
    tap(panel, QStringLiteral("Subtitles Settings"), QStringLiteral("Color"));
    ASSERT_NE(choices(), nullptr);
    EXPECT_EQ(choices()->elements(), (QStringList{"White", "Silver", "Gray", "Black", "Yellow", "Red", "Green",
                                                  "Magenta", "Navy"}));
    EXPECT_EQ(choices()->current(), 0);
}

// A size of 7 would be row 9 of six and a colour of 42 is past the last row, 8. Both fall back to
// the first row, which for size is 0.5x and not the 1x default that an unset value gives.
TEST_F(AudioTabTest, StoredValuesOutsideTheListsShowAndPreselectTheFirst)
{
    store(N::kSubtitlesScaleKey, 7);
    store(N::kSubtitlesColorKey, 42);
    store(N::kSubtitlesEncodingsKey, QStringLiteral("NO-SUCH-CHARSET"));
    // store() writes the setting beneath the class that keeps values in memory, so those are
    // dropped before the panel reads them.
    N::resetCachedValues();
    auto* panel = makePanel();

    EXPECT_EQ(row(panel, QStringLiteral("Subtitles Settings"), QStringLiteral("Size")).details, QStringLiteral("0.5x"));
    EXPECT_EQ(row(panel, QStringLiteral("Subtitles Settings"), QStringLiteral("Color")).details, QStringLiteral("White"));
    // The preselected row has to agree with the details checked above, otherwise the panel would
    // name one value and the list would mark another.
    for (const char* name : {"Size", "Color", "Encoding"}) {
        SCOPED_TRACE(name);
        tap(panel, QStringLiteral("Subtitles Settings"), QLatin1String(name));
        ASSERT_NE(choices(), nullptr);
        EXPECT_EQ(choices()->current(), 0);
        back();
    }
}

TEST_F(AudioTabTest, ChoosingAnEncodingMakesItTheCurrentOne)
{
    auto* panel = makePanel();
    const QList<N::SubtitlesEncoding> encodings = N::subtitlesEncodings();
    // Row 5 is chosen below, so the list needs at least six encodings. The check stops the test
    // before at(5) could run past the end.
    ASSERT_GT(encodings.size(), 5);

    tap(panel, QStringLiteral("Subtitles Settings"), QStringLiteral("Encoding"));
    ASSERT_NE(choices(), nullptr);
    QStringList names;
    for (const auto& e : encodings)
        names << e.name;
    EXPECT_EQ(choices()->elements(), names);
    EXPECT_EQ(choices()->current(), 0);

    choices()->select(5);
    // The value in memory and the one on disk are checked apart, because updating just one of them
    // would go unnoticed until the next start. The encoding's own value is stored, not its row, so
    // reordering the list leaves an earlier choice intact.
    EXPECT_EQ(N::subtitlesEncoding().value, encodings.at(5).value);
    EXPECT_EQ(onDisk(N::kSubtitlesEncodingsKey).toString(), encodings.at(5).value);
    back();
    EXPECT_EQ(row(panel, QStringLiteral("Subtitles Settings"), QStringLiteral("Encoding")).details,
              encodings.at(5).name);

    // Opened again, the list preselects the stored encoding.
    tap(panel, QStringLiteral("Subtitles Settings"), QStringLiteral("Encoding"));
    ASSERT_NE(choices(), nullptr);
    EXPECT_EQ(choices()->current(), 5);
}

// The delay alert: a wheel of 601 values, "Save", "Reset" for a delay other
// than 0, and "Cancel".
class DelayAlertTest : public AudioTabTest {
protected:
    // Works out the section from the row: "Audio Delay" sits among the audio tracks, and other
    // titles are looked for in the subtitle settings. The result is null if nothing was presented
    // or if it is not an alert.
    KDAlertController* openDelay(KDVLCAudioSettingsViewController* panel, const char* rowTitle)
    {
        const QString sectionTitle = QLatin1String(rowTitle) == QLatin1String("Audio Delay")
                                         ? QStringLiteral("Audio")
                                         : QStringLiteral("Subtitles Settings");
        tap(panel, sectionTitle, QLatin1String(rowTitle));
        return qobject_cast<KDAlertController*>(panel->presentedViewController());
    }
    // Null when the alert has no content controller or holds another kind, so callers assert on it
    // first.
    static KDVLCSettingsPickerViewController* wheel(KDAlertController* alert)
    {
        return qobject_cast<KDVLCSettingsPickerViewController*>(alert->contentViewController());
    }
    static QStringList actionTitles(KDAlertController* alert)
    {
        QStringList titles;
        for (const auto& action : alert->actions())
            titles << action->title();
        return titles;
    }
    // Actions are found by title because their positions shift: "Cancel" is 1 without "Reset" and
    // 2 with it. A title that is not there gives -1.
    static int indexOfAction(KDAlertController* alert, const QString& title)
    {
        return int(actionTitles(alert).indexOf(title));
    }
};

// Walks one delay through its life: 0, saved as 2500, then reset to 0. The alert is opened twice
// because its set of actions depends on the delay stored when it opens.
TEST_F(DelayAlertTest, SaveStoresTheWheelValueAndResetStoresZero)
{
    auto* panel = makePanel();
    KDAlertController* alert = openDelay(panel, "Audio Delay");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Audio Delay"));
    EXPECT_EQ(alert->preferredStyle(), ui::AlertController::StyleActionSheet);
    EXPECT_EQ(actionTitles(alert), (QStringList{"Save", "Cancel"})); // no "Reset" at 0
    KDVLCSettingsPickerViewController* picker = wheel(alert);
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->numberOfComponents(), 1);
    // Row r stands for (r - 300) * 100 ms. Row 0 is thus -30000 ms, row 300 is 0 and row 600 is
    // 30000 ms, which makes 601 rows with zero in the middle.
    EXPECT_EQ(picker->numberOfRowsInComponent(0), 601);
    EXPECT_EQ(picker->titleForRow(0, 0), QStringLiteral("-30.0 sec"));
    EXPECT_EQ(picker->titleForRow(600, 0), QStringLiteral("30.0 sec"));
    EXPECT_EQ(picker->selectedRowInComponent(0), 300);

    picker->selectRow(325, 0); // 2500 ms
    alert->performAction(indexOfAction(alert, QStringLiteral("Save")));
    EXPECT_EQ(S::audioDelay(), 2500);
    EXPECT_EQ(onDisk(S::kAudioDelayKey).toLongLong(), 2500);
    EXPECT_EQ(row(panel, QStringLiteral("Audio"), QStringLiteral("Audio Delay")).details, QStringLiteral("2.5 sec"));
    // Performing an action also dismisses the alert. The alert and picker pointers from above are
    // finished with, so both are fetched again below.
    EXPECT_EQ(panel->presentedViewController(), nullptr);

    alert = openDelay(panel, "Audio Delay");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(actionTitles(alert), (QStringList{"Save", "Reset", "Cancel"}));
    ASSERT_NE(wheel(alert), nullptr);
    // The wheel opens on the stored delay: 2500 / 100 + 300 = 325.
    EXPECT_EQ(wheel(alert)->selectedRowInComponent(0), 325);
    // The wheel still stands at 325 here, so a zero afterwards shows that "Reset" ignores it.
    alert->performAction(indexOfAction(alert, QStringLiteral("Reset")));
    EXPECT_EQ(S::audioDelay(), 0);
    EXPECT_EQ(onDisk(S::kAudioDelayKey).toLongLong(), 0);
    EXPECT_EQ(row(panel, QStringLiteral("Audio"), QStringLiteral("Audio Delay")).details, QStringLiteral("0.0 sec"));
}

// A delay of 150 ms falls between row 301 (100 ms) and row 302 (200 ms). It is not rounded to a
// neighbour: the wheel goes to row 300, which is zero.
TEST_F(DelayAlertTest, AStoredDelayOffTheWheelPreselectsZero)
{
    store(S::kSubtitlesDelayKey, 150);
    S::resetCachedValues();
    auto* panel = makePanel();
    KDAlertController* alert = openDelay(panel, "Subtitles Delay");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Subtitles Delay"));
    ASSERT_NE(wheel(alert), nullptr);
    EXPECT_EQ(wheel(alert)->selectedRowInComponent(0), 300);

    // Saving without turning the wheel stores what the wheel shows, so the old 150 ms gives way to
    // 0.
    alert->performAction(indexOfAction(alert, QStringLiteral("Save")));
    EXPECT_EQ(S::subtitlesDelay(), 0);
    EXPECT_EQ(onDisk(S::kSubtitlesDelayKey).toLongLong(), 0);
}

// A delay below zero lands in the lower half of the wheel: -1200 / 100 + 300 = 288. Turning the
// wheel to row 400 (10000 ms) and cancelling must leave both the setting and the row's details as
// they were.
TEST_F(DelayAlertTest, CancelKeepsTheDelay)
{
    store(S::kSubtitlesDelayKey, -1200);
    S::resetCachedValues();
    auto* panel = makePanel();
    KDAlertController* alert = openDelay(panel, "Subtitles Delay");
    ASSERT_NE(alert, nullptr);
    ASSERT_NE(wheel(alert), nullptr);
    EXPECT_EQ(wheel(alert)->selectedRowInComponent(0), 288);
    wheel(alert)->selectRow(400, 0);
    alert->performAction(indexOfAction(alert, QStringLiteral("Cancel")));
    EXPECT_EQ(S::subtitlesDelay(), -1200);
    EXPECT_EQ(row(panel, QStringLiteral("Subtitles Settings"), QStringLiteral("Subtitles Delay")).details,
              QStringLiteral("-1.2 sec"));
}

TEST_F(AudioTabTest, TrackNamesAreTranslatedRunByRunOfLetters)
{
    WordTranslator translator({{QStringLiteral("Track"), QStringLiteral("Spur")},
                               {QStringLiteral("English"), QStringLiteral("Englisch")},
                               {QString::fromUtf8("Дорожка"), QStringLiteral("Track")}});
    QCoreApplication::installTranslator(&translator);
    struct Case {
        QString name;
        QString expected;
    };
    // A run ends at the first character that is not a letter, so "Track1" is looked up as "Track"
    // and keeps its digit. Letters outside ASCII count too. A replacement is not looked up again:
    // the Cyrillic word becomes "Track" and stays so, although "Track" has a translation of its
    // own. Unknown runs such as "Français" are copied unchanged.
    const Case cases[] = {
        {QStringLiteral("Track 1 - [English]"), QStringLiteral("Spur 1 - [Englisch]")},
        {QStringLiteral("Track1"), QStringLiteral("Spur1")},
        {QString::fromUtf8("Дорожка 2 (Français)"), QString::fromUtf8("Track 2 (Français)")},
        {QStringLiteral("Tracks"), QStringLiteral("Tracks")}, // a run is looked up whole
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(KDVLCAudioSettingsViewController::localizedTrackName(c.name), c.expected);
    }
    // Made while the translator is installed, so the row titles of a real panel can be checked as
    // well as the helper alone.
    auto* panel = makePanel();
    EXPECT_EQ(section(panel, QStringLiteral("Audio")).cells.at(1).title, QStringLiteral("Spur 1 - [Englisch]"));
    QCoreApplication::removeTranslator(&translator);
}

// ---------------------------------------------------------------- video

class VideoTabTest : public TabsTest {
protected:
    // The sections depend on the device idiom, so a phone test sets the idiom before it calls
    // this.
    KDVLCVideoSettingsViewController* makePanel() { return inNavigation(new KDVLCVideoSettingsViewController); }

    static QList<QString> tileTitles(const Grid::SectionModel& section)
    {
        QList<QString> titles;
        for (const auto& cell : section.cells)
            titles << cell.title;
        return titles;
    }
};

// Covers the tab with nothing stored on a pad, where there is no orientation section. Speed marks
// tile 3, which is 1x, and aspect ratio marks tile 0, "Auto".
TEST_F(VideoTabTest, APadShowsSpeedAndAspectRatio)
{
    auto* panel = makePanel();
    EXPECT_EQ(panel->title(), QStringLiteral("Video"));
    EXPECT_EQ(panel->chrome()->tabSymbol(), QStringLiteral("video"));
    EXPECT_EQ(panel->chrome()->leftButtonTitle(), QStringLiteral("Done"));
    ASSERT_EQ(sectionTitles(panel->model()),
              (QList<QString>{QStringLiteral("Playback Speed"), QStringLiteral("Aspect Ratio")}));

    const auto& speeds = panel->model().sections.at(0);
    EXPECT_EQ(speeds.size, Grid::SectionModel::Size::small);
    EXPECT_EQ(tileTitles(speeds), (QList<QString>{"0.25x", "0.5x", "0.75x", "1x", "1.25x", "1.5x", "1.75x", "2x"}));
    EXPECT_EQ(selectedTiles(speeds), QList<int>{3});
    for (const auto& cell : speeds.cells) {
        EXPECT_EQ(cell.layout, Grid::CellModel::Layout::overlay);
        EXPECT_TRUE(cell.icon.isNull());
    }

    const auto& ratios = panel->model().sections.at(1);
    EXPECT_EQ(ratios.size, Grid::SectionModel::Size::normal);
    EXPECT_EQ(tileTitles(ratios),
              (QList<QString>{"Auto", "1:1", "4:3", "11:8", "3:2", "14:9", "16:10", "16:9", "2:1"}));
    EXPECT_EQ(selectedTiles(ratios), QList<int>{0});
    for (int i = 0; i < ratios.cells.size(); ++i) {
        EXPECT_EQ(ratios.cells.at(i).layout, Grid::CellModel::Layout::overlay);
        // Pictures are looked up by ratio, with the ratio taken from the same position in
        // S::aspectRatios(). The tiles must therefore keep the order of that list, or a tile would
        // show its neighbour's outline.
        EXPECT_EQ(ratios.cells.at(i).icon, panel->icons().value(S::aspectRatios().at(i)));
    }
}

// Orientation goes between the other two sections, so aspect ratio moves from section 1 on a pad
// to section 2 on a phone. Tests that tap by section number depend on this.
TEST_F(VideoTabTest, APhoneAlsoShowsTheOrientationLock)
{
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    auto* panel = makePanel();
    ASSERT_EQ(sectionTitles(panel->model()), (QList<QString>{QStringLiteral("Playback Speed"),
                                                             QStringLiteral("Orientation"),
                                                             QStringLiteral("Aspect Ratio")}));
    const auto& orientation = panel->model().sections.at(1);
    EXPECT_EQ(orientation.size, Grid::SectionModel::Size::normal);
    EXPECT_EQ(tileTitles(orientation), (QList<QString>{"Auto", "Portrait", "Landscape"}));
    EXPECT_EQ(selectedTiles(orientation), QList<int>{0});
    for (const auto& cell : orientation.cells) {
        EXPECT_EQ(cell.layout, Grid::CellModel::Layout::vertical);
        EXPECT_FALSE(cell.icon.isNull());
    }
}

TEST_F(VideoTabTest, ATapStoresTheChoiceAndMovesTheHighlight)
{
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    struct Case {
        int section;
        int tile;
        const char* key;
        qint64 expected;
    };
    // A speed is stored as its tile minus 3, which makes 1x the zero: tile 7 gives 4 and tile 0
    // gives -3. Orientation and aspect ratio are stored as the tile number itself. Section 2 is
    // the aspect ratio because this runs as a phone.
    const Case cases[] = {
        {0, 7, S::kPlaybackSpeedKey, 4},   // 2x
        {0, 0, S::kPlaybackSpeedKey, -3},  // 0.25x
        {1, 2, S::kOrientationKey, 2},     // Landscape
        {1, 1, S::kOrientationKey, 1},     // Portrait
        {2, 7, S::kAspectRatioKey, 7},     // 16:9
    };
    auto* panel = makePanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.tile));
        tapTile(panel, c.section, c.tile);
        EXPECT_EQ(onDisk(c.key).toLongLong(), c.expected);
        // The model is read again after the tap. Comparing the full list of selected tiles also
        // shows that the earlier highlight is gone.
        EXPECT_EQ(selectedTiles(panel->model().sections.at(c.section)), QList<int>{c.tile});
    }
    EXPECT_EQ(S::playbackSpeed(), S::PlaybackSpeed::x0_25); // the store's value in memory follows
}

TEST_F(VideoTabTest, OnlyTheAspectRatioAnnouncesItself)
{
    // Counting starts before the panel exists, so a notification sent while it is being built
    // would be counted as well.
    NotificationCounter changes(S::aspectRatioDidChangeNotification());
    auto* panel = makePanel();
    // This runs as a pad, so section 0 is the speed and section 1 the aspect ratio. The speed
    // changes to 1.5x without a notification; the ratio changes to 4:3 and sends exactly one, with
    // no object attached.
    tapTile(panel, 0, 5);
    EXPECT_EQ(changes.count, 0);
    tapTile(panel, 1, 2);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(changes.lastObject, nullptr);
    EXPECT_EQ(S::aspectRatioIndex(), 2);
}

// Here a bad value falls back to the default and not to the first tile, unlike the subtitle lists.
// A speed of 9 would be tile 12 of eight, and the highlight goes to tile 3 (1x) rather than to
// tile 0 (0.25x).
TEST_F(VideoTabTest, StoredValuesOutOfRangeHighlightTheDefaults)
{
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    store(S::kPlaybackSpeedKey, 9);
    store(S::kOrientationKey, 5);
    store(S::kAspectRatioKey, 42);
    S::resetCachedValues();
    auto* panel = makePanel();
    EXPECT_EQ(selectedTiles(panel->model().sections.at(0)), QList<int>{3}); // 1x
    EXPECT_EQ(selectedTiles(panel->model().sections.at(1)), QList<int>{0}); // Auto
    EXPECT_EQ(selectedTiles(panel->model().sections.at(2)), QList<int>{0}); // Auto
}

// The bounding box of the drawn pixels of a picture, in points.
QRect drawnBox(const QImage& picture)
{
    // Starts as a null rectangle, and uniting that with a pixel gives just the pixel. A picture
    // with nothing drawn therefore returns a null box, which is how the "Auto" picture is checked.
    QRect box;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(VideoTabTest, AspectRatioPicturesOutlineTheirRatio)
{
    struct Case {
        double ratio;
        int height;
    };
    // The width stays at 80 and the height is 80 divided by the ratio: 80 * 3 / 4 = 60, 80 * 9 /
    // 16 = 45 and 80 / 2 = 40.
    const Case cases[] = {{1.0, 80}, {4.0 / 3.0, 60}, {16.0 / 9.0, 45}, {2.0, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        const QImage picture = KDVLCVideoSettingsViewController::aspectRatioPicture(c.ratio);
        EXPECT_EQ(picture.size(), QSize(120, 120));
        const QRect box = drawnBox(picture);
        // An outline 80 points wide, centred; the line's half width spills over.
        EXPECT_NEAR(box.left(), 19.5, 1);
        // The picture is 120 wide, so a centred outline of 80 runs from 20 to 100, and half a line
        // on either side gives 19.5 and 100.5.
        EXPECT_NEAR(box.right(), 100.5, 1);
        EXPECT_NEAR(box.height(), c.height + 1, 1.5);
        EXPECT_NEAR(box.center().y(), 60, 1);
    }
    // A ratio of 0 stands for "Auto". The picture keeps its full size but stays blank, so its tile
    // matches the others.
    const QImage autoPicture = KDVLCVideoSettingsViewController::aspectRatioPicture(0);
    EXPECT_EQ(autoPicture.size(), QSize(120, 120));
    EXPECT_TRUE(drawnBox(autoPicture).isNull());
}

// ---------------------------------------------------------------- controls

class ControlsTabTest : public TabsTest {
protected:
    KDVLCControlsSettingsViewController* makePanel() { return inNavigation(new KDVLCControlsSettingsViewController); }

    // Opens the screen behind the second gesture row. The row is taken by position because its
    // title changes with the double-click setting. Returns null when the row has no action or
    // something else was pushed, so callers assert on the result.
    KDVLCControlsLeftRightSwipeSettingsViewController* openSwipes(KDVLCControlsSettingsViewController* panel)
    {
        const auto& gestures = section(panel, QStringLiteral("Gestures"));
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this helper has to
        // return a pointer.
        EXPECT_EQ(gestures.cells.size(), 2);
        // value(1) gives a default cell when the row is missing, where at(1) would run past the
        // end.
        const Table::ActionHandler action = gestures.cells.value(1).actionHandler;
        if (!action)
            return nullptr;
        action(std::nullopt);
        auto* swipes = qobject_cast<KDVLCControlsLeftRightSwipeSettingsViewController*>(nav()->topViewController());
        // Loads the pushed screen, so that the caller can read its model and title without showing
        // it.
        if (swipes)
            swipes->view();
        return swipes;
    }
};

// Covers the tab with nothing stored, which pins the defaults: a 30 second button step, play/pause
// on a double-click and a 10 second drag step. The rows use short forms such as "30 Sec", while
// the lists behind them spell the units out.
TEST_F(ControlsTabTest, ShowsTheButtonStepDoubleTapAndSwipe)
{
    auto* panel = makePanel();
    EXPECT_EQ(panel->title(), QStringLiteral("Controls"));
    EXPECT_EQ(panel->chrome()->tabSymbol(), QStringLiteral("hand.tap"));
    EXPECT_EQ(panel->chrome()->leftButtonTitle(), QStringLiteral("Done"));
    EXPECT_EQ(sectionTitles(panel->model()), (QList<QString>{QStringLiteral("Buttons"), QStringLiteral("Gestures")}));

    const auto& step = row(panel, QStringLiteral("Buttons"), QStringLiteral("Rewind/Fast Forward"));
    EXPECT_EQ(step.type, Table::CellType::load());
    EXPECT_EQ(step.details, QStringLiteral("30 Sec"));
    EXPECT_EQ(rowTitles(section(panel, QStringLiteral("Gestures"))),
              (QList<QString>{QStringLiteral("Double-click"), QStringLiteral("Left/Right Drag")}));
    EXPECT_EQ(row(panel, QStringLiteral("Gestures"), QStringLiteral("Double-click")).details, QStringLiteral("Play/Pause"));
    EXPECT_EQ(row(panel, QStringLiteral("Gestures"), QStringLiteral("Left/Right Drag")).details,
              QStringLiteral("10 Sec"));
}

// The gesture rows name what the mouse does, in either double-click mode
// and on the screen of the left and right drags.
TEST_F(ControlsTabTest, GesturesReadInMouseWords)
{
    // Gathers the words from the model and also the texts in the view itself, so wording that the
    // view adds on its own is checked too.
    const auto texts = [](Table* table) {
        QStringList all{table->title()};
        for (const auto& s : table->model().sections) {
            all << s.title;
            for (const auto& cell : s.cells)
                all << cell.title << cell.details.value_or(QString());
        }
        all << testsupport::shownTexts(table->view());
        return all;
    };
    // 0 is play/pause and 2 is rewind/fast forward. The second renames the left/right row and
    // takes the direction rows away from its screen, so the two values cover both sets of wording.
    for (const qint64 doubleClick : {qint64(0), qint64(2)}) {
        SCOPED_TRACE(doubleClick);
        defaults().setInteger(doubleClick, QLatin1String(S::kDoubleTapKey));
        auto* panel = makePanel();
        // On failure the offending texts are listed one per line, since a bare "not empty" would
        // not say which wording to look for.
        EXPECT_TRUE(testsupport::textsWithTouchWords(texts(panel)).isEmpty())
            << testsupport::textsWithTouchWords(texts(panel)).join(QLatin1Char('\n')).toStdString();
        auto* swipes = openSwipes(panel);
        ASSERT_NE(swipes, nullptr);
        EXPECT_TRUE(testsupport::textsWithTouchWords(texts(swipes)).isEmpty())
            << testsupport::textsWithTouchWords(texts(swipes)).join(QLatin1Char('\n')).toStdString();
        back();
    }
}

TEST_F(ControlsTabTest, ChoicesStoreTheirRawValues)
{
    struct Case {
        const char* section;
        const char* row;
        int choose;
        const char* key;
        qint64 expected;
        const char* details;
    };
    // The button step is stored as its row minus 2, so row 5 gives 3 and row 0 gives -2. The
    // double-click value does not follow its row: the rows top to bottom store -1, 0, 2 and 1. The
    // last case must stay last, because it leaves jumping switched on for the check after the
    // loop.
    const Case cases[] = {
        {"Buttons", "Rewind/Fast Forward", 5, S::kRewindKey, 3, "5 Min"},
        {"Buttons", "Rewind/Fast Forward", 0, S::kRewindKey, -2, "10 Sec"},
        {"Gestures", "Double-click", 3, S::kDoubleTapKey, 1, "Fullscreen"},
        {"Gestures", "Double-click", 0, S::kDoubleTapKey, -1, "Off"},
        {"Gestures", "Double-click", 2, S::kDoubleTapKey, 2, "Rewind/Fast Forward"},
    };
    auto* panel = makePanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + std::to_string(c.choose));
        tap(panel, QLatin1String(c.section), QLatin1String(c.row));
        ASSERT_NE(choices(), nullptr);
        EXPECT_EQ(choices()->title(), QLatin1String(c.row));
        choices()->select(c.choose);
        EXPECT_EQ(onDisk(c.key).toLongLong(), c.expected);
        back();
        EXPECT_EQ(row(panel, QLatin1String(c.section), QLatin1String(c.row)).details, QLatin1String(c.details));
    }
    // With the double tap jumping, the swipe row names the double taps.
    EXPECT_EQ(rowTitles(section(panel, QStringLiteral("Gestures"))),
              (QList<QString>{QStringLiteral("Double-click"), QStringLiteral("Left/Right Double-click")}));
}

// A stored step of 1 is row 1 + 2 = 3, "1 Minute". A stored double-click of 2 is row 2, which
// comes before "Fullscreen" although that is stored as 1.
TEST_F(ControlsTabTest, ChoiceListsListEveryNameAndPreselectTheStoredOne)
{
    store(S::kRewindKey, 1);
    store(S::kDoubleTapKey, 2);
    auto* panel = makePanel();
    tap(panel, QStringLiteral("Buttons"), QStringLiteral("Rewind/Fast Forward"));
    ASSERT_NE(choices(), nullptr);
    EXPECT_EQ(choices()->elements(),
              (QStringList{"10 Seconds", "20 Seconds", "30 Seconds", "1 Minute", "2 Minutes", "5 Minutes"}));
    EXPECT_EQ(choices()->current(), 3);
    back();
    tap(panel, QStringLiteral("Gestures"), QStringLiteral("Double-click"));
    ASSERT_NE(choices(), nullptr);
    EXPECT_EQ(choices()->elements(), (QStringList{"Off", "Play/Pause", "Rewind/Fast Forward", "Fullscreen"}));
    EXPECT_EQ(choices()->current(), 2);
}

// The three values lie past the last valid ones, which are 3 for the button step, 2 for the
// double-click and 5 for the drag step. Each reads as its default, and the lists preselect that
// default too: row 2 for 30 seconds and row 1 for play/pause.
TEST_F(ControlsTabTest, StoredValuesOutOfRangeReadAsTheDefaults)
{
    store(S::kRewindKey, 9);
    store(S::kDoubleTapKey, 7);
    store(S::kSwipeKey, 6);
    auto* panel = makePanel();
    EXPECT_EQ(row(panel, QStringLiteral("Buttons"), QStringLiteral("Rewind/Fast Forward")).details,
              QStringLiteral("30 Sec"));
    EXPECT_EQ(row(panel, QStringLiteral("Gestures"), QStringLiteral("Double-click")).details, QStringLiteral("Play/Pause"));
    EXPECT_EQ(row(panel, QStringLiteral("Gestures"), QStringLiteral("Left/Right Drag")).details,
              QStringLiteral("10 Sec"));
    tap(panel, QStringLiteral("Buttons"), QStringLiteral("Rewind/Fast Forward"));
    ASSERT_NE(choices(), nullptr);
    EXPECT_EQ(choices()->current(), 2);
    back();
    tap(panel, QStringLiteral("Gestures"), QStringLiteral("Double-click"));
    ASSERT_NE(choices(), nullptr);
    EXPECT_EQ(choices()->current(), 1);
}

TEST_F(ControlsTabTest, TheSwipeScreenListsDirectionsAndSteps)
{
    auto* panel = makePanel();
    auto* swipes = openSwipes(panel);
    ASSERT_NE(swipes, nullptr);
    EXPECT_EQ(swipes->title(), QStringLiteral("Left/Right Drag"));
    EXPECT_TRUE(swipes->chrome()->leftButtonTitle().isEmpty()); // pushed screens add no buttons
    EXPECT_EQ(sectionTitles(swipes->model()), (QList<QString>{QStringLiteral("Gesture"), QStringLiteral("Time")}));
    EXPECT_EQ(row(swipes, QStringLiteral("Gesture"), QStringLiteral("Drag Left")).details, QStringLiteral("Rewind"));
    EXPECT_EQ(row(swipes, QStringLiteral("Gesture"), QStringLiteral("Drag Right")).details,
              QStringLiteral("Fast Forward"));

    const auto& time = section(swipes, QStringLiteral("Time"));
    EXPECT_EQ(rowTitles(time), (QList<QString>{"Off", "5 Seconds", "10 Seconds", "15 Seconds", "30 Seconds",
                                               "1 Minute", "2 Minutes", "5 Minutes"}));
    // The drag step is stored as its row minus 2, so the unset value 0 marks row 2, "10 Seconds".
    // The eight rows cover -2 to 5.
    EXPECT_EQ(checked(time), QList<int>{2});
    for (const auto& cell : time.cells)
        EXPECT_FALSE(cell.icon.isNull()) << cell.title.toStdString();
}

TEST_F(ControlsTabTest, ChoosingAStepRebuildsBothScreens)
{
    auto* panel = makePanel();
    auto* swipes = openSwipes(panel);
    ASSERT_NE(swipes, nullptr);
    // A step is picked on this screen itself, without a further list. "Off" is row 0 and stores
    // -2; "5 Minutes" is row 7 and stores 5.
    tap(swipes, QStringLiteral("Time"), QStringLiteral("Off"));
    EXPECT_EQ(onDisk(S::kSwipeKey).toLongLong(), -2);
    EXPECT_EQ(checked(section(swipes, QStringLiteral("Time"))), QList<int>{0});
    // The controls tab was rebuilt while hidden.
    EXPECT_EQ(row(panel, QStringLiteral("Gestures"), QStringLiteral("Left/Right Drag")).details, QStringLiteral("Off"));
    tap(swipes, QStringLiteral("Time"), QStringLiteral("5 Minutes"));
    EXPECT_EQ(onDisk(S::kSwipeKey).toLongLong(), 5);
    EXPECT_EQ(row(panel, QStringLiteral("Gestures"), QStringLiteral("Left/Right Drag")).details, QStringLiteral("5 Min"));
}

// Both directions share one stored value, so setting one sets the other to the opposite. With 0,
// left rewinds and right goes forward; with 1 they are swapped. For "Drag Left" the chosen row is
// the stored value, and for "Drag Right" it is 1 minus the row: choosing "Fast Forward" (1) there
// stores 0.
TEST_F(ControlsTabTest, DirectionsFollowTheStoredDirection)
{
    struct Case {
        int storedDirection;
        const char* swipe;
        int preselected;     // 0 Rewind, 1 Fast Forward
        int choose;
        qint64 expectedDirection;
    };
    const Case cases[] = {
        {1, "Drag Right", 0, 0, 1}, // reversed: right rewinds; choosing "Rewind" keeps it reversed
        {1, "Drag Right", 0, 1, 0},
        {1, "Drag Left", 1, 0, 0},
        {0, "Drag Left", 0, 1, 1},
        {0, "Drag Right", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.swipe) + " stored " + std::to_string(c.storedDirection) + " choose " +
                     std::to_string(c.choose));
        // The choice at the end of each round overwrites the direction, so every round stores its
        // own start value and builds a new panel on it.
        store(S::kSwipeDirectionKey, c.storedDirection);
        auto* panel = makePanel();
        auto* swipes = openSwipes(panel);
        ASSERT_NE(swipes, nullptr);
        if (c.storedDirection == 1) {
            EXPECT_EQ(row(swipes, QStringLiteral("Gesture"), QStringLiteral("Drag Left")).details,
                      QStringLiteral("Fast Forward"));
            EXPECT_EQ(row(swipes, QStringLiteral("Gesture"), QStringLiteral("Drag Right")).details,
                      QStringLiteral("Rewind"));
        }
        tap(swipes, QStringLiteral("Gesture"), QLatin1String(c.swipe));
        ASSERT_NE(choices(), nullptr);
        EXPECT_EQ(choices()->title(), QLatin1String(c.swipe));
        EXPECT_EQ(choices()->elements(), (QStringList{"Rewind", "Fast Forward"}));
        EXPECT_EQ(choices()->current(), c.preselected);
        choices()->select(c.choose);
        EXPECT_EQ(onDisk(S::kSwipeDirectionKey).toLongLong(), c.expectedDirection);
    }
}

// With double-clicks jumping there is no drag whose direction could be set, so the "Gesture"
// section goes and the time steps stay. The row and the title of the screen it opens change their
// wording together.
TEST_F(ControlsTabTest, DoubleTapJumpsHideTheDirections)
{
    store(S::kDoubleTapKey, 2);
    auto* panel = makePanel();
    EXPECT_EQ(rowTitles(section(panel, QStringLiteral("Gestures"))).value(1), QStringLiteral("Left/Right Double-click"));
    auto* swipes = openSwipes(panel);
    ASSERT_NE(swipes, nullptr);
    EXPECT_EQ(swipes->title(), QStringLiteral("Left/Right Double-click"));
    EXPECT_EQ(sectionTitles(swipes->model()), QList<QString>{QStringLiteral("Time")});
}

// ---------------------------------------------------------------- chapters

QList<QVariantMap> descriptions(const QList<std::pair<QString, std::optional<qint64>>>& chapters)
{
    QList<QVariantMap> list;
    for (const auto& [name, offset] : chapters) {
        QVariantMap d;
        d.insert(QStringLiteral("name"), name);
        // An unknown start leaves the key out instead of storing 0, because 0 is a real start time
        // and would be shown as "00:00".
        if (offset)
            d.insert(QStringLiteral("timeOffset"), *offset);
        list << d;
    }
    return list;
}

class ChaptersTabTest : public TabsTest {};

// An empty list gives null rather than an empty panel, so whoever calls create() has to check the
// result before adding a tab.
TEST_F(ChaptersTabTest, NoChaptersGiveNoTab)
{
    EXPECT_EQ(KDVLCChaptersSettingsViewController::create({}, nullptr), nullptr);
}

TEST_F(ChaptersTabTest, ListsChaptersWithStartTimesAndTheCurrentOneMarked)
{
    // Offsets are in milliseconds. 75000 is 75 seconds, shown as 01:15, and 3725000 is 3725
    // seconds, shown as 1:02:05; the hour appears on that one alone. The last argument makes
    // chapter 1, counted from 0, the current one.
    const auto [chapters, current] = KNVLCVideoPlayerChapter::buildChapterList(
        4,
        descriptions({{QStringLiteral("Intro"), 0},
                      {QStringLiteral("Middle"), 75000},
                      {QStringLiteral("Late"), 3725000},
                      {QStringLiteral("Unknown start"), std::nullopt}}),
        1);
    ASSERT_EQ(chapters.size(), 4);
    auto* panel = inNavigation(KDVLCChaptersSettingsViewController::create(chapters, current));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title(), QStringLiteral("Chapters"));
    EXPECT_EQ(panel->chrome()->tabSymbol(), QStringLiteral("list.bullet.rectangle"));
    EXPECT_EQ(panel->chrome()->leftButtonTitle(), QStringLiteral("Done"));

    ASSERT_EQ(panel->model().sections.size(), 1);
    const auto& list = panel->model().sections.first();
    EXPECT_EQ(list.title, QStringLiteral("Chapters"));
    EXPECT_EQ(rowTitles(list), (QList<QString>{"Intro", "Middle", "Late", "Unknown start"}));
    QList<std::optional<QString>> details;
    for (const auto& cell : list.cells) {
        details << cell.details;
        EXPECT_FALSE(cell.icon.isNull());
    }
    EXPECT_EQ(details, (QList<std::optional<QString>>{QStringLiteral("00:00"), QStringLiteral("01:15"),
                                                      QStringLiteral("1:02:05"), std::nullopt}));
    EXPECT_EQ(checked(list), QList<int>{1});

    tap(panel, QStringLiteral("Chapters"), QStringLiteral("Late"));
    EXPECT_EQ(panel->currentChapter(), chapters.at(2)); // the very record
    // Read from the model again, because the tap rebuilt it and the list reference from above can
    // no longer be relied on.
    EXPECT_EQ(checked(panel->model().sections.first()), QList<int>{2});
}

// The chapter count alone is enough to build the list. With no descriptions there is still a row,
// and it is marked as current.
TEST_F(ChaptersTabTest, OneChapterGivesOneRow)
{
    const auto [chapters, current] = KNVLCVideoPlayerChapter::buildChapterList(1, {}, 0);
    auto* panel = inNavigation(KDVLCChaptersSettingsViewController::create(chapters, current));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->model().sections.size(), 1);
    EXPECT_EQ(panel->model().sections.first().cells.size(), 1);
    EXPECT_EQ(checked(panel->model().sections.first()), QList<int>{0});
}

TEST_F(ChaptersTabTest, FirstAppearanceScrollsTheCurrentChapterToTheMiddleOnce)
{
    QList<std::pair<QString, std::optional<qint64>>> many;
    for (int i = 0; i < 60; ++i)
        many.append({QStringLiteral("Part %1").arg(i + 1), qint64(i) * 60000});
    // Row 50 of 60 lies well below the first screenful, yet leaves enough rows beneath it to be
    // brought to the middle.
    const auto [chapters, current] = KNVLCVideoPlayerChapter::buildChapterList(60, descriptions(many), 50);
    auto* panel = inNavigation(KDVLCChaptersSettingsViewController::create(chapters, current));
    ASSERT_NE(panel, nullptr);
    QWidget* root = nav()->view();
    // A fixed size makes the table much shorter than its 60 rows, so there is something to scroll.
    root->resize(370, 550);
    root->show();
    ui::TableView* table = panel->tableView();
    table->layoutIfNeeded();
    // This tells whether the scroll is still to come; asking does not scroll, as the offset is
    // still 0 afterwards.
    EXPECT_TRUE(panel->scrollToCurrentChapter());
    EXPECT_EQ(table->contentOffset().y(), 0);

    // The test passes the appearance calls on by hand, in the order a real appearance uses. The
    // scroll happens within this pair and clears the flag.
    nav()->viewWillAppear(false);
    nav()->viewDidAppear(false);
    EXPECT_FALSE(panel->scrollToCurrentChapter());
    const auto attributes = table->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, 50});
    ASSERT_TRUE(attributes);
    // The bounds move with the content offset, so they and the row's frame are in the same
    // coordinates and their centres can be compared directly.
    const QRectF visible = table->bounds();
    EXPECT_GT(visible.top(), 0);
    EXPECT_NEAR(attributes->frame.center().y(), visible.center().y(), 1);

    // Later appearances leave the table where the user put it.
    table->setContentOffset(QPointF(0, 0));
    // The offset was put back to 0 above. A second scroll would move it away again, so finding 0
    // after this pair shows that the first appearance was the only one to scroll.
    nav()->viewWillAppear(false);
    nav()->viewDidAppear(false);
    EXPECT_EQ(table->contentOffset().y(), 0);
    root->hide();
}

TEST_F(ChaptersTabTest, ACurrentChapterNotInTheListMarksNothing)
{
    const auto [chapters, current] = KNVLCVideoPlayerChapter::buildChapterList(40, {}, 0);
    // A second list of the same length, from which just the current chapter is used. A panel that
    // matched by position would mark row 30 and scroll to it; one that looks for the record finds
    // nothing and stays at the top.
    const auto [others, stranger] = KNVLCVideoPlayerChapter::buildChapterList(40, {}, 30);
    auto* panel = inNavigation(KDVLCChaptersSettingsViewController::create(chapters, stranger));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(checked(panel->model().sections.first()).isEmpty());
    QWidget* root = nav()->view();
    root->resize(370, 550);
    root->show();
    nav()->viewWillAppear(false);
    nav()->viewDidAppear(false);
    EXPECT_EQ(panel->tableView()->contentOffset().y(), 0);
    root->hide();
}

// ---------------------------------------------------------------- "Done"

TEST_F(TabsTest, DoneOnEveryTabClosesThePanel)
{
    // Two chapters are built because create() gives null for an empty list and there would be no
    // tab to close.
    const auto [chapters, current] = KNVLCVideoPlayerChapter::buildChapterList(2, {}, 0);
    // Functions rather than finished panels, so that each panel is made inside its own round. The
    // chapter maker copies the list and the current chapter through named captures, since plain
    // capture of structured bindings is not allowed before C++20.
    const std::function<ui::ViewController*()> makers[] = {
        [] { return new KDVLCAudioSettingsViewController({track(QStringLiteral("Disable"), -1)}, nullptr, {}, nullptr); },
        [chapters = chapters, current = current] { return KDVLCChaptersSettingsViewController::create(chapters, current); },
        [] { return new KDVLCVideoSettingsViewController; },
        [] { return new KDVLCControlsSettingsViewController; },
    };
    for (const auto& make : makers) {
        // A new presenter for each round, so a panel that failed to close cannot affect the next
        // one.
        ui::ViewController presenter;
        presenter.view()->resize(800, 600);
        ui::ViewController* panel = make();
        ASSERT_NE(panel, nullptr);
        SCOPED_TRACE(panel->title().toStdString());
        // The panel sits in a navigation controller inside a tab bar controller, and the tab bar
        // controller is what gets presented. "Done" has to close that outer container, not just
        // pop a screen within it.
        auto* container = new ui::TabBarController;
        container->setViewControllers({new ui::NavigationController(panel)});
        ASSERT_TRUE(presenter.presentViewController(container, false));
        ASSERT_EQ(presenter.presentedViewController(), container);

        KDVLCSettingsPanelChrome* chrome = KDVLCSettingsPanelChrome::of(panel);
        ASSERT_NE(chrome, nullptr);
        EXPECT_EQ(chrome->leftButtonTitle(), QStringLiteral("Done"));
        // A real click is used when the chrome has a button. Otherwise the handler is called
        // directly, through whichever base the panel has: the video tab is a grid and the other
        // three are tables.
        if (QAbstractButton* done = chrome->leftButton())
            done->click();
        else if (auto* table = qobject_cast<Table*>(panel))
            table->onDone();
        else if (auto* grid = qobject_cast<Grid*>(panel))
            grid->onDone();
        // The presenter is asked, and not the container, because the container may be gone once it
        // has been dismissed.
        EXPECT_EQ(presenter.presentedViewController(), nullptr);
    }
}

} // namespace
