#pragma once

#include <QString>

// The programs and files the benchmarks start and read, by their paths in this
// build. They are defined in one source file the build generates
// (generated/bench/BenchPaths.cpp): only that object differs between two
// clones, and the benchmarks' own files are cached the same in any clone.
namespace benchpaths {

// The built program.
QString vantroc();
// A bare Qt program opening a main window (anchors/BareQtWindow.cpp).
QString bareQtWindow();
// A bare libVLC program playing an album (anchors/BareLibVlcAlbum.cpp).
QString bareLibVlcAlbum();
// A bare libVLC program playing a file to its first frame (anchors/BareLibVlcFirstPlay.cpp).
QString bareLibVlcFirstPlay();
// The engine layer alone playing a file to its first frame (player/firstplay/FirstPlayChild.cpp).
QString firstPlayChild();
// A bare libVLC player showing a file through the engine's X11 output (anchors/BareLibVlcX11Play.cpp).
QString bareLibVlcX11Play();
// The program's video player views playing a file in a window (video/child/ViewPlayChild.cpp).
QString videoViewPlayChild();
// A saved minidlna Browse answer (didl/minidlna-browse-page.xml).
QString didlPage();

} // namespace benchpaths
