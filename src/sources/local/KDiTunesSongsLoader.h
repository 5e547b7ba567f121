#pragma once

#include "browser/KDPlainLoader.h"
#include "sources/local/KDiTunesUtils.h"

// The songs meeting the filters (music only unless the filters name a media
// type), one row each, in library order. Lists once per start(),
// synchronously.
class KDiTunesSongsLoader : public KDPlainLoader {
public:
    KDiTunesFilters filters() const { return m_filters; }
    void setFilters(const KDiTunesFilters& filters) { m_filters = filters; }
    // The path the song records carry.
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

    void start() override;

private:
    KDiTunesFilters m_filters;
    QString m_path;
};
