#pragma once

#include "browser/KDCommand.h"

#include <QString>

// The Photos albums, or the pictures of one album.
class KDiPhotosCommand : public KDCommand {
public:
    KDiPhotosCommand();

    static std::shared_ptr<KDiPhotosCommand> commandWithAlbumID(const QString& albumID);

    QString albumID() const { return m_albumID; }
    void setAlbumID(const QString& albumID) { m_albumID = albumID; }

private:
    QString m_albumID;
};
