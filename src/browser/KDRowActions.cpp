/*
 * Keeps one maker per row action in a process-wide table indexed by the action's number, and asks
 * that maker for a command on request.
 */
#include "browser/KDRowActions.h"

#include <array>

namespace {

// Counts on DownloadAll being the last action: 2 + 1 gives 3 slots. An action added after it would
// fall outside the table, and at() would throw.
constexpr std::size_t kRowActionCount = std::size_t(KDRowAction::DownloadAll) + 1;

std::array<KDRowActions::Maker, kRowActionCount>& rowActionMakers()
{
    static std::array<KDRowActions::Maker, kRowActionCount> byAction;
    return byAction;
}

} // namespace

KDRowActions::Maker KDRowActions::registerMaker(KDRowAction action, Maker maker)
{
    Maker& slot = rowActionMakers().at(std::size_t(action));
    std::swap(slot, maker);
    return maker;
}

KDCommandPtr KDRowActions::command(KDRowAction action, const QString& folderName)
{
    const Maker& maker = rowActionMakers().at(std::size_t(action));
    return maker ? maker(folderName) : nullptr;
}

QList<KDCommandPtr> KDRowActions::present(std::initializer_list<KDCommandPtr> commands)
{
    QList<KDCommandPtr> kept;
    kept.reserve(qsizetype(commands.size()));
    for (const KDCommandPtr& command : commands) {
        if (command)
            kept.append(command);
    }
    return kept;
}
