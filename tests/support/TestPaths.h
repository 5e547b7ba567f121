#pragma once

#include <QString>

// The folders and programs of this checkout and its build. They are defined in
// one source file the build generates (generated/test/TestPaths.cpp), so that
// only that object differs between two clones and every test file that uses
// them compiles to the same object, and is cached the same, in any clone.
namespace testpaths {

// The checkout's top folder (fixtures, resources, the test servers' scripts).
QString sourceDir();
// The built program, started as a user would start it.
QString binary();
// The build folder, as `cmake --install` takes it.
QString buildDir();
// The cmake program that configured the build.
QString cmake();
// The preloaded library that keeps a test peer at the priority it started with.
QString keepPriority();
// The program that reads a playlist with libVLC's own parser and prints its entries.
QString vlcPlaylistDump();

} // namespace testpaths
