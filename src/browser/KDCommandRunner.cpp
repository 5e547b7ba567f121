/*
 * Runs the commands of a list's rows, from a tap or from an action sheet, and reaches the list
 * through its context object. A tap must pass the column stack, renderer and playability checks;
 * then runCommand switches on the command type to open a column, act on one record or gather the
 * row's playable siblings. Sheet actions join at the same switch. Starting a list playback can
 * leave a play request, which addItemsToPlaybackQueue uses to append later rows and which pushing
 * a column drops. Callbacks that may outlive the runner test a liveness token first.
 */
#include "browser/KDCommandRunner.h"

#include "browser/KDCollectionViewCell.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDPlaybackTargets.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/ViewController.h"

#include <QDebug>
#include <QMetaObject>

KDCommandListContext::~KDCommandListContext() = default;

void KDCommandListContext::willPushColumnForElement(const KDListViewElementPtr&) {}

std::shared_ptr<KDRenderer> KDCommandListContext::commandRenderer() const
{
    return KDPlaybackTargets::currentTarget();
}

// The int in m_alive carries no data: weak pointers to it expire when the runner is destroyed,
// which is how late callbacks learn not to touch it. The context is used without a null test, so
// it must be valid whenever a method runs.
KDCommandRunner::KDCommandRunner(KDCommandListContext* context)
    : m_context(context)
    , m_alive(std::make_shared<int>(0))
{
}

KDCommandRunner::~KDCommandRunner() = default;

void KDCommandRunner::tapElement(const KDListViewElementPtr& element, std::optional<ui::IndexPath> indexPath)
{
    if (!element)
        return;
    KDCollectionViewTemplateDelegate* stack = m_context->commandHierarchyDelegate();
    if (!stack || !stack->collectionShouldLoadCommand(m_context->commandTemplateView()))
        return;
    const std::shared_ptr<KDRenderer> renderer = m_context->commandRenderer();
    if (!renderer)
        return;
    // A playable row without a command also gets through here; runCommand's null test then ends
    // the tap silently.
    if (KDPlaybackTargets::canPlayElement(renderer, element))
        runCommand(element->command(), element, indexPath);
    else
        KDPlaybackTargets::showUnsupportedWarningForElement(renderer, element);
}

// The row's own command, if it has one, comes first and the extras follow in their order;
// presentSheetForElement relies on this to tell them apart. An unplayable row shows its warning
// here, so an empty result needs no further message from the caller.
QList<KDCommandPtr> KDCommandRunner::sheetCommandsForElement(const KDListViewElementPtr& element)
{
    if (!element)
        return {};
    const std::shared_ptr<KDRenderer> renderer = m_context->commandRenderer();
    if (!renderer)
        return {};
    if (!KDPlaybackTargets::canPlayElement(renderer, element)) {
        KDPlaybackTargets::showUnsupportedWarningForElement(renderer, element);
        return {};
    }
    QList<KDCommandPtr> commands;
    if (element->command())
        commands.append(element->command());
    for (const KDCommandPtr& extra : element->extraCommands()) {
        if (extra)
            commands.append(extra);
    }
    return commands;
}

void KDCommandRunner::presentSheetForElement(const KDListViewElementPtr& element, QWidget* cell,
                                             std::optional<ui::IndexPath> indexPath, const QMetaObject& list)
{
    if (!element || !cell)
        return;
    const QList<KDCommandPtr> commands = sheetCommandsForElement(element);
    if (commands.isEmpty())
        return;

    KNAlertController* sheet =
        KNAlertController::alertControllerWithTitle(element->name(), QString(), ui::AlertController::StyleActionSheet);
    QWidget* anchor = cell;
    if (auto* kdCell = qobject_cast<KDCollectionViewCell*>(cell); kdCell && kdCell->popoverView())
        anchor = kdCell->popoverView();
    ui::PopoverPresentationController* popover = sheet->popoverPresentationController();
    popover->setSourceView(anchor);
    popover->setSourceRect(QRectF(anchor->rect()));

    // The sheet may outlive the list, and this runner with it.
    const std::weak_ptr<int> alive = m_alive;
    // Index 0 is the row's own command only if the row has one. With a command and two extras,
    // index 0 keeps the default style and 1 and 2 may turn destructive; without a command, index 0
    // is an extra and may turn destructive too.
    const bool hasDefault = element->command() != nullptr;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const KDCommandPtr& command = commands.at(i);
        const bool isDefault = hasDefault && i == 0;
        const ui::AlertAction::Style style =
            !isDefault && command->isDelete() ? ui::AlertAction::StyleDestructive : ui::AlertAction::StyleDefault;
        // The action holds the command and the element strongly, so both survive the row leaving
        // the list while the sheet is open. Just the runner has to be tested.
        sheet->addAction(
            KNAlertAction::actionWithTitle(command->name(), style, [this, alive, command, element, indexPath] {
                if (!alive.expired())
                    runCommand(command, element, indexPath);
            }));
    }
    // The text is looked up in the translation context of the list's class, not of this runner.
    sheet->addAction(KNAlertAction::actionWithTitle(list.tr("Cancel", nullptr), ui::AlertAction::StyleCancel));

    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(sheet, true)) {
        qWarning().nospace() << '[' << list.className() << "] no screen to present the commands of "
                             << element->name();
        // A sheet that was not presented is still owned here, so it is freed together with its
        // actions.
        delete sheet;
    }
}

void KDCommandRunner::runCommand(const KDCommandPtr& command, const KDListViewElementPtr& element,
                                 std::optional<ui::IndexPath> indexPath)
{
    if (!command || !element)
        return;

    switch (command->type()) {
    case KDCommandTypeOpen:
        pushColumn(command, element, nullptr);
        break;
    case KDCommandTypeLoadAndOpen: {
        // The command may answer much later, or never; by then the list (and
        // this runner with it) may be gone.
        std::weak_ptr<int> alive = m_alive;
        // Weak, because a command that stores the block would otherwise keep itself alive through
        // it. If the row or the command is gone when the answer comes, no column opens.
        const std::weak_ptr<KDListViewElement> row = element;
        const std::weak_ptr<KDCommand> weakCommand = command;
        command->executeAndLoadWithMedia(element->mediaInfo(), [this, alive, row, weakCommand](const QVariant& userInfo) {
            if (alive.expired())
                return;
            const KDListViewElementPtr element = row.lock();
            const KDCommandPtr command = weakCommand.lock();
            if (!element || !command)
                return;
            pushColumn(command, element, &userInfo);
        });
        break;
    }
    case KDCommandTypeExecute:
        command->executeWithMedia(element->mediaInfo());
        break;
    case KDCommandTypeExecuteWithView: {
        // The popover view is looked up by position, so a row that has left the list runs nothing.
        const std::optional<ui::IndexPath> position = m_context->indexPathForElement(element);
        if (!position)
            return;
        command->executeWithMedia(element->mediaInfo(), m_context->popoverViewForElement(element, *position));
        break;
    }
    case KDCommandTypeExecuteWithList:
    case KDCommandTypePlayList:
        runListCommand(command, element, indexPath);
        break;
    default:
        break;
    }
}

void KDCommandRunner::pushColumn(const KDCommandPtr& command, const KDListViewElementPtr& element,
                                 const QVariant* userInfo)
{
    // A row no longer in the list, as can happen after a slow load, must leave the play request
    // and the list's state untouched, so this test comes before both changes below.
    if (!m_context->indexPathForElement(element))
        return;
    m_playRequest.reset();
    m_context->willPushColumnForElement(element);
    // Clearing a filter may move the row in what the list shows; ask again.
    const std::optional<ui::IndexPath> position = m_context->indexPathForElement(element);
    if (!position)
        return;
    KDCollectionViewTemplateDelegate* stack = m_context->commandHierarchyDelegate();
    if (!stack)
        return;

    KDColumnProvider provider;
    if (userInfo) {
        // The user info is copied because the pointer refers to the callback's argument, which may
        // be gone when the stack calls the provider. The command is held strongly for the same
        // reason.
        provider = [command, info = *userInfo](const QRectF& frame) { return command->controllerWithFrame(frame, info); };
    } else {
        provider = [command](const QRectF& frame) { return command->controllerWithFrame(frame); };
    }
    stack->collectionPushNextController(std::move(provider), element->name(), position);
}

void KDCommandRunner::runListCommand(const KDCommandPtr& command, const KDListViewElementPtr& element,
                                     std::optional<ui::IndexPath> indexPath)
{
    // Media type 0 is refused before the list is asked for candidates.
    const KDMediaInfoPtr tapped = element->mediaInfo();
    if (!tapped || tapped->type() == 0)
        return;
    const std::optional<QList<KDListViewElementPtr>> candidates =
        m_context->candidateElementsForElement(element, indexPath);
    if (!candidates)
        return;

    const std::shared_ptr<KDRenderer> renderer = m_context->commandRenderer();
    const qint32 mediaType = tapped->type();
    QList<KDMediaInfoPtr> array;
    std::optional<qsizetype> start;
    for (const KDListViewElementPtr& candidate : *candidates) {
        if (!candidate)
            continue;
        const KDMediaInfoPtr media = candidate->mediaInfo();
        if (!media || media->type() != mediaType)
            continue;
        if (!KDPlaybackTargets::canPlayElement(renderer, candidate))
            continue;
        // The start is a position in the filtered array, so it is taken just before the append.
        // With candidates of types 2, 1, 2 and the last one tapped, all playable, the array gets
        // two records and start is 1, not 2. If the tapped record occurs twice, the first
        // occurrence wins.
        if (media == tapped && !start)
            start = array.size();
        array.append(media);
    }

    if (command->type() == KDCommandTypeExecuteWithList) {
        command->executeWithArray(array);
        return;
    }
    // Stored before playback starts, so rows added while playMediaArray is still running already
    // find the request.
    if (m_context->keepsPlayRequest())
        m_playRequest = KDRuntimeInfo::runtimeInfoWithCommand(command, mediaType, renderer);
    command->playMediaArray(array, start.value_or(0));
}

void KDCommandRunner::addItemsToPlaybackQueue(const QList<KDListViewElementPtr>& items)
{
    // Hold the request and its command for the whole call: the command may
    // replace or drop the list's request while it takes the records.
    const KDRuntimeInfoPtr request = m_playRequest;
    if (!request)
        return;
    const std::shared_ptr<KDRenderer> renderer = request->renderer();
    QList<KDMediaInfoPtr> array;
    for (const KDListViewElementPtr& item : items) {
        if (!item)
            continue;
        const KDMediaInfoPtr media = item->mediaInfo();
        // Rows are matched against the type and renderer saved with the request, not the list's
        // present renderer, so the queue keeps to what the playback began with.
        if (!media || media->type() != request->mediaType())
            continue;
        if (!KDPlaybackTargets::canPlayElement(renderer, item))
            continue;
        array.append(media);
    }
    // The command may have been destroyed since the tap; the new rows are then dropped. A live
    // command is called even if no row passed the filter, so it must accept an empty list.
    if (const KDCommandPtr command = request->command())
        command->addToMediaArray(array);
}
