/*
 * Builds an account record whose details and description start empty.
 */
#include "sources/cloud/onedrive/KDOneDriveServer.h"

KDOneDriveServer::KDOneDriveServer(const QString& identifier, const QString& name)
    : m_identifier(identifier), m_name(name)
{
}
