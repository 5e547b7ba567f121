/*
 * Carries the filters, path and sorting choice of a song list from the place that builds the
 * command to the loader that needs them. They are stored on the command and copied to a new loader
 * each time the list is opened.
 */
#include "sources/local/KDiTunesSongsCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "sources/local/KDiTunesSongsLoader.h"

KDiTunesSongsCommand::KDiTunesSongsCommand()
    : m_path(QStringLiteral("Music/Songs"))
{
    setType(KDCommandTypeOpen);
}

std::shared_ptr<KDiTunesSongsCommand> KDiTunesSongsCommand::commandWithFilters(const KDiTunesFilters& filters,
                                                                               const QString& path, bool allowSorting)
{
    auto command = KDCommand::command<KDiTunesSongsCommand>();
    command->setFilters(filters);
    command->setPath(path);
    command->setAllowSorting(allowSorting);
    return command;
}

QWidget* KDiTunesSongsCommand::controllerWithFrame(const QRectF& frame)
{
    auto loader = KDPlainLoader::loader<KDiTunesSongsLoader>();
    // start() reads the filters and the path, so both are set before the loader is handed over.
    loader->setFilters(m_filters);
    loader->setPath(m_path);
    loader->setAllowSorting(m_allowSorting);
    return new KDPlainCollectionViewHolder(frame, loader);
}
