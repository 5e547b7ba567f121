#include "library/KDHistoryCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDPlainLoader.h"

namespace {

// Finishes at once without rows, so the column shows its empty view.
class EmptyLoader : public KDPlainLoader {
public:
    void start() override { updateResult(KDLoaderResultDone); }
};

} // namespace

KDHistoryCommand::KDHistoryCommand()
{
    setType(KDCommandTypeOpen);
}

QWidget* KDHistoryCommand::controllerWithFrame(const QRectF& frame)
{
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<EmptyLoader>());
}
