#pragma once
#include <QObject>
#include <QString>

struct libvlc_instance_t;

namespace vlc {

// The engine instances of the process. Every instance is made with the
// desktop arguments ("--no-video-title-show", and no search for subtitle
// files beside a video: the player attaches them itself) plus the extra arguments of the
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

    // True once an engine could open no sound output in this process. The
    // engine would otherwise retry its output for every block of sound it
    // decodes; from then on every player plays into the engine's silent
    // output instead (one line in the log says so).
    static bool soundOutputUnavailable();
    // The engine's name of its silent sound output.
    static const char* silentSoundOutput();

    // Starts the shared engine ahead of the first play, on a thread of the
    // application's pool (foundation::Dispatch::pool()), then plays `sample`
    // (a short local file; none when null) once to its end with no picture
    // drawn and no sound, so that the engine's decoders and outputs are loaded
    // before anything is played. The sample's player is kept, idle, until the
    // application quits: its picture output holds the engine's font database
    // for every later play. Returns at once; only the first call does
    // anything. shared() called meanwhile waits for the engine being started
    // and returns that one: the process never starts a second shared engine.
    // Quitting the application cuts the sample short, and a warm-up that has
    // not begun by then is skipped; the application object waits for the
    // pool as it goes. Call on the main thread while the application object
    // exists.
    static void warmUp(const QString& sample);
    enum class WarmUp {
        NotAsked,
        Running,
        Warm,     // the engine started and the sample (if any) played to its end and was closed
        Failed,   // the engine could not start, or the sample not play
        CutShort, // the application quit first
    };
    static WarmUp warmUpState();
    // Engine starts tried in this process so far (the shared engine and the
    // text renderers' ones).
    static int enginesStarted();
};

// Process-wide engine events for the players, delivered on the main thread.
class InstanceEvents : public QObject {
    Q_OBJECT
public:
    static InstanceEvents* shared();

signals:
    // The first time no sound output could be opened: live players switch to
    // the silent output.
    void soundOutputBecameUnavailable();

private:
    InstanceEvents() = default;
};

} // namespace vlc
