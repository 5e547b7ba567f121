#pragma once

#include <cstdio>

namespace app {

// The check of an installation: the program, started with
// VANTROC_REPORT_COMPONENTS=1, reports once its window is up where it found
// what ships with it and ends. One line each, "<name> <file>" or
// "<name> missing": `resources` (the resource folder), `smb-worker` (the SMB
// worker, started once to be sure it runs), `ffmpeg-module` and
// `qtmedia-module` (each loaded as on first use). Returns 0 when everything
// was found, else 1.
int reportComponents(std::FILE* out);

} // namespace app
