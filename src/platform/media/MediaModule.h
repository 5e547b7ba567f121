#pragma once
#include "platform/media/MediaBackend.h"

// The media module, opened on the first call of any function here (from any
// thread) and kept for the rest of the process. It is looked for beside the
// running binary, then in the build folder the program was built in; when
// VANTROC_MEDIA_MODULE_DIR is set, in that folder alone. A module that cannot
// be loaded is said once in the log, and everything here still answers: the
// players' sources fail as an unplayable file does.
namespace media {

// nullptr when the module cannot be loaded.
MediaBackend* mediaBackend();
// The file the module was loaded from (loading it first); empty without it.
QString mediaModuleFile();

// An engine of the module; without it, an engine on which every source fails
// on a later turn of the event loop with the reason as its error.
std::unique_ptr<PlaybackEngine> createPlaybackEngine();
// The module's video widget; without it, a black widget that shows nothing.
QWidget* createVideoWidget(QWidget* parent);

// Empty without the module.
QList<AudioOutputDevice> audioOutputs();
QByteArray defaultAudioOutput();
// false without the module.
bool platformDecodesFlac();

} // namespace media
