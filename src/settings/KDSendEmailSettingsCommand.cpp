/*
 * Starts a support mail with the subject it was given.
 */
#include "settings/KDSendEmailSettingsCommand.h"

#include "settings/KDSendEmailController.h"

KDSendEmailSettingsCommand::KDSendEmailSettingsCommand(const QString& subject)
    : KDSettingsCommand(Type::Execute)
    , m_subject(subject)
{
}

void KDSendEmailSettingsCommand::execute(ui::ViewController*)
{
    // The temporary pointer goes away with this statement; the controller's own reference carries
    // it on.
    std::make_shared<KDSendEmailController>()->sendWithSubject(m_subject);
}
