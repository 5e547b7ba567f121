#pragma once

#include <QString>

namespace foundation {

// The folder of the running program's own file, or an empty string when the
// system does not say.
QString programFolder();

// Whether the running program lies inside the build folder it was compiled in
// (the program, its tests and its benchmarks, run where they were built). Only
// such a program falls back to the build and source folders (BuildFolders.h)
// for the files that ship with it; an installed copy looks beside itself and in
// its own prefix alone, so that a file missing from an installation shows as
// missing even while the build it came from is still on the disk.
bool runsFromBuildFolder();

// The value of the test or development switch `name` (an environment
// variable that changes what the program loads or does, for its tests and
// benchmarks), honoured only by a program run from its build folder; an
// installed copy reads none of them, and gets an empty string. The switches
// users are told of (the home, the engine's log, the component report, the
// keychain, the discovery destinations) are read directly.
QString developmentSwitch(const char* name);

} // namespace foundation
