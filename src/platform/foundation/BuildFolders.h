#pragma once

#include <QString>

// Folders of the build the program was compiled in, for a program run from
// that build rather than installed. They are defined in one source file the
// build generates (generated/foundation/BuildFolders.cpp), so that only that
// object differs between two clones of the checkout, and every other file
// compiles, and is cached by the compiler cache, the same in any clone.
namespace foundation {

// The build's top folder: the modules and helper programs are built there.
QString buildFolder();
// The checkout's resources folder, used when no installed one is found.
QString checkoutResourceFolder();

} // namespace foundation
