/*
 * Declares a settings command that carries the token uid of the account to unlink.
 */
#pragma once

#include "settings/KDSettingsCommand.h"

// Unlinks the Dropbox account `tokenUid` (see KNDropboxManager).
class KDDeleteDropboxServerSettingsCommand : public KDSettingsCommand {
public:
    // Without an argument the token uid is empty, so setTokenUid() must come before execute(),
    // which reads the value current at that moment.
    explicit KDDeleteDropboxServerSettingsCommand(const QString& tokenUid = QString());

    QString tokenUid() const { return m_tokenUid; }
    void setTokenUid(const QString& tokenUid) { m_tokenUid = tokenUid; }

    void execute(ui::ViewController* screen) override;

private:
    QString m_tokenUid;
};
