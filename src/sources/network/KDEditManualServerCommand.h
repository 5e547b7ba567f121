#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

// "Edit" on a manual server row: the add screen filled in with the server,
// in a navigation popover anchored on the row.
class KDEditManualServerCommand : public KDCommand {
public:
    KDEditManualServerCommand(); // type 3, "Edit"

    static std::shared_ptr<KDEditManualServerCommand> commandWithUUID(const QString& uuid);

    QString serverUUID() const { return m_serverUUID; }

    // Nothing happens when the server no longer exists.
    void executeWithMedia(const KDMediaInfoPtr& media, QWidget* popoverView) override;
    using KDCommand::executeWithMedia;

private:
    QString m_serverUUID;
};
