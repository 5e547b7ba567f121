#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

class KNSMBURL;

// "Delete" on a row of an SMB listing: confirms, removes the entry (a folder
// with its tree) through KNSMB on the global pool, then posts
// "KDSMBFileDeletedNotification" with the listing loader's uuid so that the
// list reloads. A removal that fails is reported to the user in an error
// alert before the list reloads.
class KDDeleteSMBCommand : public KDCommand {
public:
    KDDeleteSMBCommand(); // type 2, "Delete", isDelete

    // `url`: the entry's address with the log-on that listed it (in memory).
    static std::shared_ptr<KDDeleteSMBCommand> commandWithUrl(const std::shared_ptr<KNSMBURL>& url,
                                                              const QString& filename, const QString& loaderUUID);

    QString filename() const { return m_filename; }
    QString loaderUUID() const { return m_loaderUUID; }

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;

    // The removal after "Delete" was chosen.
    void deleteItem(bool folder);

private:
    std::shared_ptr<KNSMBURL> m_url;
    QString m_filename;
    QString m_loaderUUID;
};
