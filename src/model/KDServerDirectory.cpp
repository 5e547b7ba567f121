/*
 * Keeps the registered lists in one shared vector; serverLists returns a reference to it, so later
 * registrations show through.
 */
#include "model/KDServerDirectory.h"

namespace {

std::vector<KDServerDirectory::ServerList>& lists()
{
    static std::vector<KDServerDirectory::ServerList> registered;
    return registered;
}

} // namespace

void KDServerDirectory::registerServerList(ServerList list)
{
    lists().push_back(std::move(list));
}

const std::vector<KDServerDirectory::ServerList>& KDServerDirectory::serverLists()
{
    return lists();
}
