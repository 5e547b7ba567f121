#pragma once
#include <QString>

struct libvlc_instance_t;

namespace vlc {

// The engine instances of the process. Every instance is made with the
// desktop arguments ("--no-video-title-show") plus the extra arguments of the
// environment variable VANTROC_VLC_ARGS (split like a command line), and lives
// until the process ends.
class Instance {
public:
    // The instance used for every media and for players without their own
    // text-renderer settings.
    static libvlc_instance_t* shared();
    // An instance whose text renderer uses the given font family, relative
    // font size and 0xRRGGBB colour; one per distinct triple.
    static libvlc_instance_t* withTextRenderer(const QString& family, int relativeFontSize, int rgbColor);
};

} // namespace vlc
