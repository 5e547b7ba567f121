#pragma once

#include "browser/KDPlainLoader.h"

// With tvShowID 0 one row per TV show; otherwise the episodes of that show,
// named "<episode number>. <title>", a video that cannot be played listed as
// protected. Rows keep the loader's order. Lists once per start(),
// synchronously.
class KDiTunesTVShowsLoader : public KDPlainLoader {
public:
    KDiTunesTVShowsLoader();

    quint64 tvShowID() const { return m_tvShowID; }
    void setTvShowID(quint64 tvShowID) { m_tvShowID = tvShowID; }

    void start() override;

private:
    void loadFolders();
    void loadVideos();

    quint64 m_tvShowID = 0;
};
