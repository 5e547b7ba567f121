#pragma once

#include <functional>

// The two user choices the model obeys, read from whoever stores them: the
// settings hand in their readers as the program loads. Until then (or in a
// program without the settings) each answers its shipped default: the history
// is kept, and no second screen is used.
// Readers are installed before main() and read from any thread afterwards;
// the functions handed in must be safe to call from any thread.
class KDModelPreferences {
public:
    struct Readers {
        std::function<bool()> saveHistory;
        std::function<bool()> useSecondScreen;
    };

    // Replaces the readers; an empty function keeps that choice's default.
    static void install(Readers readers);

    // Whether played items are added to the history (default true).
    static bool saveHistory();
    // Whether playback goes to an external screen when one is attached
    // (default false).
    static bool useSecondScreen();

    KDModelPreferences() = delete;
};
