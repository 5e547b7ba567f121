#pragma once

#include "browser/KDCommand.h"

// Every artist of the music library (artistID 0), or the albums of one artist.
class KDiTunesArtistsCommand : public KDCommand {
public:
    KDiTunesArtistsCommand();

    static std::shared_ptr<KDiTunesArtistsCommand> commandWithArtistID(quint64 artistID);

    quint64 artistID() const { return m_artistID; }
    void setArtistID(quint64 artistID) { m_artistID = artistID; }

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    quint64 m_artistID = 0;
};
