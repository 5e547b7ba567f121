#pragma once

#include "browser/KDCommand.h"

#include <QString>

// "Delete" of a Documents file or folder row.
class KDDeleteLocalCommand : public KDCommand {
public:
    KDDeleteLocalCommand();

    // A command acting on the folder `folder` (relative to Documents).
    static std::shared_ptr<KDDeleteLocalCommand> commandWithFolder(const QString& folder);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }

private:
    QString m_folder;
};
