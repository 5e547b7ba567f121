#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <memory>

// The "Diagnostics" extra command of media-server rows: acts on one row
// (type 2) and stands for one object of one server. Its screen, which shows
// what the server answers about the object, is not part of this class yet;
// executeWithMedia() does nothing until it is.
class KDDiagnosticsCommand : public KDCommand {
public:
    KDDiagnosticsCommand();

    static std::shared_ptr<KDDiagnosticsCommand> commandWithServerID(const QString& serverID, const QString& objectID);

    QString serverID() const { return m_serverID; }
    QString objectID() const { return m_objectID; }

private:
    QString m_serverID;
    QString m_objectID;
};

using KDDiagnosticsCommandPtr = std::shared_ptr<KDDiagnosticsCommand>;
