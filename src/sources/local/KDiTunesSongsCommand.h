/*
 * Declares a command that remembers what a song list should show until the list is opened.
 */
#pragma once

#include "browser/KDCommand.h"
#include "sources/local/KDiTunesUtils.h"

// A list of music library songs meeting the filters.
class KDiTunesSongsCommand : public KDCommand {
public:
    KDiTunesSongsCommand(); // path "Music/Songs", sorting allowed, no filters

    // The filters alone select the songs. The path only travels along to the loader and into the
    // song records, so a caller must pass a path that describes the same filters.
    static std::shared_ptr<KDiTunesSongsCommand> commandWithFilters(const KDiTunesFilters& filters,
                                                                    const QString& path, bool allowSorting);

    KDiTunesFilters filters() const { return m_filters; }
    void setFilters(const KDiTunesFilters& filters) { m_filters = filters; }
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    bool allowSorting() const { return m_allowSorting; }
    void setAllowSorting(bool allow) { m_allowSorting = allow; }

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    KDiTunesFilters m_filters;
    QString m_path;
    bool m_allowSorting = true;
};
