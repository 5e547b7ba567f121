#pragma once

// Modules of our own, built beside the program and opened on first use, so
// that what only some screens need (FFmpeg, Qt Multimedia) is not loaded at
// start-up.

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLibrary;

namespace foundation {

// Where the module file `fileName` is looked for: only in the folder that
// `envVariable` names when it is set and the program runs from its build
// folder (a development switch, see developmentSwitch()); else beside the running binary (the
// installed layout and the build folder's own binaries), then, for a binary
// run from inside its build folder only (runsFromBuildFolder), `buildDir`, the
// build folder (tests and benchmarks run from folders below it).
QStringList moduleCandidates(const QString& fileName, const QString& buildDir, const char* envVariable = nullptr);

// Opens the first of `candidates` whose `symbol` resolves and whose entry
// `accept` takes, and returns it loaded; the caller keeps it for the rest of
// the process, with whatever the entry gave. Each candidate refused is said in
// the log under `tag` and unloaded; nullptr when none was taken.
QLibrary* openModule(const QStringList& candidates, const char* symbol,
                     const std::function<bool(QFunctionPointer entry)>& accept, const char* tag);

} // namespace foundation
