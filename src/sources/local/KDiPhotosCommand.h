#pragma once

#include "browser/KDCommand.h"

#include <QString>

// The Photos albums, or the pictures of one album.
class KDiPhotosCommand : public KDCommand {
public:
    KDiPhotosCommand();

    static std::shared_ptr<KDiPhotosCommand> commandWithAlbumID(const QString& albumID);

    // Null for the album list, else the whole local identifier of one album.
    QString albumID() const { return m_albumID; }
    void setAlbumID(const QString& albumID) { m_albumID = albumID; }

    // A plain list over a KDiPhotosLoader of the same album.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;

private:
    QString m_albumID;
};
