#pragma once

#include "browser/KDPlainLoader.h"

// With artistID 0 one row per artist; otherwise the albums of that artist,
// led by an all-songs row when there are two or more. Lists once per start(),
// synchronously.
class KDiTunesArtistsLoader : public KDPlainLoader {
public:
    quint64 artistID() const { return m_artistID; }
    void setArtistID(quint64 artistID) { m_artistID = artistID; }

    void start() override;

private:
    void loadArtists();
    void loadAlbums();

    quint64 m_artistID = 0;
};
