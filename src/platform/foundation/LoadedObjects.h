#pragma once

// The shared objects loaded in the process, and handing back the pages of
// those that stay loaded while their code no longer runs.

#include <set>
#include <string>

namespace foundation {

// The file names of the objects loaded now.
std::set<std::string> loadedObjects();

// The objects loaded now that `before` did not hold.
std::set<std::string> objectsLoadedSince(const std::set<std::string>& before);

// Hands back the resident pages of `objects` that are unchanged from their
// files: code and read-only data. The next call into that code reads them in
// again (from the page cache, where they normally still are). Only whole
// pages of segments never written are released; pages written as an object
// loaded (relocated read-only data, patched code) are left alone. Objects
// not loaded now are skipped.
void releaseUnchangedPages(const std::set<std::string>& objects);

} // namespace foundation
