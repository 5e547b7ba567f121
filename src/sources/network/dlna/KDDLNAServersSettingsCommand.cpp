#include "sources/network/dlna/KDDLNAServersSettingsCommand.h"

#include "sources/network/dlna/KDDLNAServersSettingsViewController.h"

KDDLNAServersSettingsCommand::KDDLNAServersSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
    KDDLNAServersSettingsViewController::registerClass();
}
