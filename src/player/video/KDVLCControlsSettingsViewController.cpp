/*
 * Builds the rows of the control settings from stored integers and writes each new choice back.
 * The static readers turn a raw number into an index or enum value and put a default in place of
 * one out of range, so updateModel() can use their results directly. A row's handler opens a
 * choice list or the swipe screen; a choice is stored first, then updateModel() reads the store
 * again and replaces the whole model. Handlers run long after updateModel() has returned, so they
 * hold a guarded pointer to this object.
 */
#include "player/video/KDVLCControlsSettingsViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "player/video/KDVLCControlsLeftRightSwipeSettingsViewController.h"
#include "player/video/KDVLCSettingsSwitchViewController.h"
#include "player/video/KDVLCVideoPlayerSettings.h"

#include <QPointer>

namespace {

using Settings = KDVLCVideoPlayerSettings;

QString L(const char* english)
{
    return foundation::localized(english);
}

foundation::UserDefaults& defaults()
{
    return foundation::UserDefaults::standardUserDefaults();
}

void storeInteger(qint64 value, const char* key)
{
    defaults().setInteger(value, QLatin1String(key));
    defaults().synchronize();
}

} // namespace

int KDVLCControlsSettingsViewController::rewindStepIndex()
{
    const qint64 stored = defaults().integerForKey(QLatin1String(Settings::kRewindKey));
    // The index is the stored step shifted by 2: -2 gives 0, 0 gives 2, 3 gives 5.
    return (stored < -2 || stored > 3) ? 2 : int(stored + 2);
}

Settings::DoubleTapType KDVLCControlsSettingsViewController::currentDoubleTap()
{
    const qint64 stored = defaults().integerForKey(QLatin1String(Settings::kDoubleTapKey));
    // The range is tested on the 64-bit value before the cast to int; otherwise 4294967297 could
    // be cut down to 1 and pass for a real choice. value_or() below then covers both an
    // out-of-range number and one the conversion does not know.
    const std::optional<Settings::DoubleTapType> type =
        (stored < -1 || stored > 2) ? std::nullopt : Settings::doubleTapTypeFromRawValue(int(stored));
    return type.value_or(Settings::DoubleTapType::playPause);
}

Settings::SwipeTime KDVLCControlsSettingsViewController::currentSwipeTime()
{
    const qint64 stored = defaults().integerForKey(QLatin1String(Settings::kSwipeKey));
    // Same order as for the double tap: range first, cast second, with one fallback for both kinds
    // of failure.
    const std::optional<Settings::SwipeTime> time =
        (stored < -2 || stored > 5) ? std::nullopt : Settings::swipeTimeFromRawValue(int(stored));
    return time.value_or(Settings::SwipeTime::sec10);
}

Settings::SwipeDirection KDVLCControlsSettingsViewController::currentSwipeDirection()
{
    return defaults().integerForKey(QLatin1String(Settings::kSwipeDirectionKey)) == 1
               ? Settings::SwipeDirection::reversed
               : Settings::SwipeDirection::normal;
}

namespace {

QImage icon(const char* name)
{
    return KDVLCSettingsTableViewController::symbol(QLatin1String(name), 20);
}

void pushChoices(ui::ViewController* panel, const QString& title, const QStringList& elements, int current,
                 std::function<void(int)> handler)
{
    KDVLCSettingsSwitchViewController::push(panel, title, elements, current, std::move(handler));
}

} // namespace

// ---- KDVLCControlsSettingsViewController ----

KDVLCControlsSettingsViewController::KDVLCControlsSettingsViewController(QObject* parent)
    : KDVLCSettingsTableViewController(parent)
{
    const QString title = L(QT_TRANSLATE_NOOP("Vantroc", "Controls"));
    setTitle(title);
    setTabBarItem(title, QStringLiteral("hand.tap"));
    // The root of its tab closes the whole panel; known before the view loads.
    setDoneButton();
}

void KDVLCControlsSettingsViewController::viewDidLoad()
{
    KDVLCSettingsTableViewController::viewDidLoad();
    updateModel();
}

void KDVLCControlsSettingsViewController::updateModel()
{
    // Turns null when this screen is destroyed. Every handler below copies it and tests it before
    // touching the screen.
    QPointer<KDVLCControlsSettingsViewController> self(this);
    Model model;

    SectionModel buttons;
    buttons.title = L(QT_TRANSLATE_NOOP("Vantroc", "Buttons"));
    {
        const int step = rewindStepIndex();
        CellModel cell;
        cell.type = CellType::load();
        cell.icon = icon("arrow.left.arrow.right.circle");
        cell.title = L(QT_TRANSLATE_NOOP("Vantroc", "Rewind/Fast Forward"));
        // value() gives an empty string instead of failing if the list of names is shorter than
        // the step index.
        cell.details = Settings::rewindTimeShortNames().value(step);
        cell.actionHandler = [self, step](std::optional<bool>) {
            if (!self)
                return;
            pushChoices(self, L(QT_TRANSLATE_NOOP("Vantroc", "Rewind/Fast Forward")), Settings::rewindTimeNames(),
                        step, [self](int index) {
                            // Undoes the shift of rewindStepIndex(): index 0 stores -2, index 5
                            // stores 3. The choice is stored even if this screen has gone; only
                            // the rebuild needs it.
                            storeInteger(index - 2, Settings::kRewindKey);
                            if (self)
                                self->updateModel();
                        });
        };
        buttons.cells << cell;
    }
    model.sections << buttons;

    SectionModel gestures;
    gestures.title = L(QT_TRANSLATE_NOOP("Vantroc", "Gestures"));
    const Settings::DoubleTapType doubleTap = currentDoubleTap();
    {
        // `types` and `names` are filled in the same order, so a position in one is valid in the
        // other. The choice list works with positions, while the store keeps the raw enum value.
        const QList<Settings::DoubleTapType> types = Settings::allDoubleTapTypes();
        QStringList names;
        for (const Settings::DoubleTapType type : types)
            names << Settings::displayName(type);
        const int current = int(types.indexOf(doubleTap));
        CellModel cell;
        cell.type = CellType::load();
        cell.icon = icon("hand.tap");
        cell.title = L(QT_TRANSLATE_NOOP("Vantroc", "Double-click"));
        cell.details = Settings::displayName(doubleTap);
        cell.actionHandler = [self, types, names, current](std::optional<bool>) {
            if (!self)
                return;
            pushChoices(self, L(QT_TRANSLATE_NOOP("Vantroc", "Double-click")), names, current, [self, types](int index) {
                // Guards types.at(), which must not be called with an index outside the list.
                if (index < 0 || index >= types.size())
                    return;
                storeInteger(int(types.at(index)), Settings::kDoubleTapKey);
                if (self)
                    self->updateModel();
            });
        };
        gestures.cells << cell;
    }
    {
        // The row is named after the gesture that jumps: with the double tap set to jump it speaks
        // of the double-click, otherwise of the drag. A new double tap choice rebuilds the model,
        // so this title follows it, and the pushed screen receives the same text.
        const QString title = doubleTap == Settings::DoubleTapType::fastForwardRewind
                                  ? L(QT_TRANSLATE_NOOP("Vantroc", "Left/Right Double-click"))
                                  : L(QT_TRANSLATE_NOOP("Vantroc", "Left/Right Drag"));
        CellModel cell;
        cell.type = CellType::load();
        cell.icon = icon("hand.draw");
        cell.title = title;
        cell.details = Settings::shortDisplayName(currentSwipeTime());
        cell.actionHandler = [self, title](std::optional<bool>) {
            if (!self)
                return;
            ui::NavigationController* nav = KDVLCSettingsPanelChrome::navigationController(self);
            if (!nav)
                return;
            // The swipe screen calls this after a change of the step, so the short step name in
            // this row is read again.
            auto* swipes = new KDVLCControlsLeftRightSwipeSettingsViewController([self] {
                if (self)
                    self->updateModel();
            });
            swipes->setTitle(title);
            nav->pushViewController(swipes, true);
        };
        gestures.cells << cell;
    }
    model.sections << gestures;

    setModel(model);
}
