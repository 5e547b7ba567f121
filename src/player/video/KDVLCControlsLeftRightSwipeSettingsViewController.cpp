/*
 * Builds a table with up to two sections: what a drag to each side does, and how far a swipe
 * jumps. The two gesture rows are views of one stored direction, so they can't be set
 * independently. A choice is written to the user defaults at once, and the rows are then rebuilt
 * from the current settings. Only a new swipe time also calls the update handler passed in by the
 * creator.
 */
#include "player/video/KDVLCControlsLeftRightSwipeSettingsViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "player/video/KDVLCControlsSettingsViewController.h"
#include "player/video/KDVLCSettingsSwitchViewController.h"
#include "player/video/KDVLCVideoPlayerSettings.h"

#include <QPointer>

#include <iterator>

namespace {

using Settings = KDVLCVideoPlayerSettings;
using Controls = KDVLCControlsSettingsViewController;

QString L(const char* english)
{
    return foundation::localized(english);
}

// Direction and swipe time are both stored as the integer of their enumerator, so renumbering
// either enum would change the meaning of values already saved.
void storeInteger(qint64 value, const char* key)
{
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(value, QLatin1String(key));
    defaults.synchronize();
}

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

// The update handler may be empty; it is tested before it is called.
KDVLCControlsLeftRightSwipeSettingsViewController::KDVLCControlsLeftRightSwipeSettingsViewController(
    std::function<void()> updateHandler, QObject* parent)
    : KDVLCSettingsTableViewController(parent)
    , m_updateHandler(std::move(updateHandler))
{
}

void KDVLCControlsLeftRightSwipeSettingsViewController::viewDidLoad()
{
    KDVLCSettingsTableViewController::viewDidLoad();
    updateModel();
}

void KDVLCControlsLeftRightSwipeSettingsViewController::updateModel()
{
    QPointer<KDVLCControlsLeftRightSwipeSettingsViewController> self(this);
    Model model;

    // The double taps on the picture's halves jump without following the
    // swipe direction, so the direction is only offered for swipes.
    if (Controls::currentDoubleTap() != Settings::DoubleTapType::fastForwardRewind) {
        const QString rewind = L(QT_TRANSLATE_NOOP("Vantroc", "Rewind"));
        const QString fastForward = L(QT_TRANSLATE_NOOP("Vantroc", "Fast Forward"));
        const bool reversed = Controls::currentSwipeDirection() == Settings::SwipeDirection::reversed;

        SectionModel gesture;
        gesture.title = L(QT_TRANSLATE_NOOP("Vantroc", "Gesture"));
        const struct {
            const char* title;
            const char* symbol;
            bool left;
        } rows[] = {
            {QT_TRANSLATE_NOOP("Vantroc", "Drag Left"), "hand.point.left", true},
            {QT_TRANSLATE_NOOP("Vantroc", "Drag Right"), "hand.point.right", false},
        };
        // Normal direction: Drag Left compares true with false and gets 0 (rewind), Drag Right
        // compares false with false and gets 1 (fast forward). Reversed, the results are 1 and 0.
        // The two rows therefore show opposite actions in either case.
        for (const auto& row : rows) {
            // 0 rewinds, 1 goes forward: the left swipe rewinds unless reversed.
            const int action = (row.left == reversed) ? 1 : 0;
            // Copied out of the row because the handler runs after the local table is gone.
            const bool left = row.left;
            const QString title = L(row.title);
            CellModel cell;
            cell.type = CellType::load();
            cell.icon = icon(row.symbol);
            cell.title = title;
            cell.details = action == 0 ? rewind : fastForward;
            cell.actionHandler = [self, title, action, left, rewind, fastForward](std::optional<bool>) {
                if (!self)
                    return;
                pushChoices(self, title, {rewind, fastForward}, action, [self, left](int chosen) {
                    if (chosen != 0 && chosen != 1)
                        return;
                    // The direction that gives this swipe the chosen action.
                    const bool reverse = left ? chosen == 1 : chosen == 0;
                    // Fast forward (1) for Drag Left and rewind (0) for Drag Right both give
                    // reversed. Changing one row thus swaps the other as well, which the rebuild
                    // below makes visible.
                    storeInteger(int(reverse ? Settings::SwipeDirection::reversed : Settings::SwipeDirection::normal),
                                 Settings::kSwipeDirectionKey);
                    if (self)
                        self->updateModel();
                });
            };
            gesture.cells << cell;
        }
        model.sections << gesture;
    }

    SectionModel time;
    time.title = L(QT_TRANSLATE_NOOP("Vantroc", "Time"));
    // Matched to the swipe times by position alone, so a time that is added or moved needs the
    // same change here. A ninth time would get a row without an icon, since the index is checked
    // against the eight symbols.
    const char* const symbols[] = {"poweroff", "5.circle", "10.circle", "15.circle",
                                   "30.circle", "1.square", "2.square",  "5.square"};
    const QList<Settings::SwipeTime> times = Settings::allSwipeTimes();
    const Settings::SwipeTime current = Controls::currentSwipeTime();
    for (int i = 0; i < times.size(); ++i) {
        const Settings::SwipeTime step = times.at(i);
        CellModel cell;
        cell.type = CellType::selection(step == current);
        if (i < int(std::size(symbols)))
            cell.icon = icon(symbols[i]);
        cell.title = Settings::displayName(step);
        cell.actionHandler = [self, step](std::optional<bool>) {
            if (!self)
                return;
            // Stored before the update handler runs, so a handler that reads the setting finds the
            // new step.
            storeInteger(int(step), Settings::kSwipeKey);
            if (self->m_updateHandler)
                self->m_updateHandler();
            // The update handler is outside code and may have deleted this controller, so the
            // pointer is checked a second time.
            if (self)
                self->updateModel();
        };
        time.cells << cell;
    }
    model.sections << time;

    setModel(model);
}
