#include "sources/local/KDBrowseLocalCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDPlainLoader.h"

namespace {

// Finishes at once without rows, so the column shows its empty view.
class EmptyLoader : public KDPlainLoader {
public:
    void start() override { updateResult(KDLoaderResultDone); }
};

} // namespace

KDBrowseLocalCommand::KDBrowseLocalCommand()
{
    setType(KDCommandTypeOpen);
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::commandWithFolder(const QString& folder,
                                                                              qint32 browseType)
{
    auto command = KDCommand::command<KDBrowseLocalCommand>();
    command->setFolder(folder);
    command->setBrowseType(browseType);
    return command;
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::musicCommandWithFolder(const QString& folder)
{
    return commandWithFolder(folder, BrowseTypeMusic);
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::videoCommandWithFolder(const QString& folder)
{
    return commandWithFolder(folder, BrowseTypeVideos);
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::imageCommandWithFolder(const QString& folder)
{
    return commandWithFolder(folder, BrowseTypeImages);
}

QWidget* KDBrowseLocalCommand::controllerWithFrame(const QRectF& frame)
{
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<EmptyLoader>());
}
