/*
 * Shuffles a copy of the list, taking a valid start record out first and putting it back in front
 * afterwards.
 */
#include "model/KDShuffledMediaItems.h"

#include <QRandomGenerator>

QList<std::shared_ptr<KDMediaInfo>> shuffledMediaItems(qint64 start, const QList<std::shared_ptr<KDMediaInfo>>& list)
{
    QList<std::shared_ptr<KDMediaInfo>> rest = list;
    std::shared_ptr<KDMediaInfo> first;
    const bool leads = start >= 0 && start < list.size();
    if (leads)
        first = rest.takeAt(qsizetype(start));
    QRandomGenerator* random = QRandomGenerator::system();
    // Position j takes one of the positions j..end, each equally likely.
    for (qsizetype j = 0; rest.size() - j >= 2; ++j) {
        // With 5 records left and j = 1, r is 0 to 3, so position 1 swaps with one of 1 to 4.
        const auto r = qsizetype(random->bounded(quint64(rest.size() - j)));
        rest.swapItemsAt(j, j + r);
    }
    if (leads)
        rest.prepend(first);
    return rest;
}
