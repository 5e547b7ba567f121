#include "library/KDFavoritesCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDPlainLoader.h"

namespace {

// Finishes at once without rows, so the column shows its empty view.
class EmptyLoader : public KDPlainLoader {
public:
    void start() override { updateResult(KDLoaderResultDone); }
};

} // namespace

KDFavoritesCommand::KDFavoritesCommand()
{
    setType(KDCommandTypeOpen);
}

QWidget* KDFavoritesCommand::controllerWithFrame(const QRectF& frame)
{
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<EmptyLoader>());
}
