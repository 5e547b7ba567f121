#pragma once

#include "settings/KDSettingsCommand.h"

// One support-mail subject: a tap writes a mail with it (KDSendEmailController).
class KDSendEmailSettingsCommand : public KDSettingsCommand {
public:
    explicit KDSendEmailSettingsCommand(const QString& subject);

    QString subject() const { return m_subject; }

    void execute(ui::ViewController* screen) override;

private:
    QString m_subject;
};
