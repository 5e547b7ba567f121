/*
 * Makes a shared folder entry with only its display name filled in.
 */
#include "sources/local/KDFolder.h"

std::shared_ptr<KDFolder> KDFolder::folderWithName(const QString& name)
{
    auto folder = std::make_shared<KDFolder>();
    folder->setName(name);
    return folder;
}
