#include "sources/local/KDBrowseDocumentsCommand.h"

#include "platform/foundation/Localization.h"

KDBrowseDocumentsCommand::KDBrowseDocumentsCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Open"));
}

void KDBrowseDocumentsCommand::openWithUrl(const QUrl&)
{
}
