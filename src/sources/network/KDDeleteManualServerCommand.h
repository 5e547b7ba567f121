#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

// "Delete" on a manual server row: asks "Delete "<host>"?" and removes the
// server from the store on "Delete".
class KDDeleteManualServerCommand : public KDCommand {
public:
    KDDeleteManualServerCommand(); // type 2, "Delete", isDelete

    static std::shared_ptr<KDDeleteManualServerCommand> commandWithUUID(const QString& uuid);

    QString serverUUID() const { return m_serverUUID; }

    // Nothing happens when the server no longer exists.
    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;

private:
    QString m_serverUUID;
};
