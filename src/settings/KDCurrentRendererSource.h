#pragma once

#include <QVariant>

#include <functional>
#include <optional>

// The playback target chosen at the moment, as the notifications about a
// change of the renderer settings carry it: the value (the renderer itself)
// and the object the notification is posted for. The renderers' list installs
// its reader as the program loads, before main(); without one there is no
// current renderer and nothing is announced. Read on the thread that changes
// the setting (the main thread); the reader runs there too.
class KDCurrentRendererSource {
public:
    struct Current {
        QVariant value;
        const void* object = nullptr;
    };
    using Reader = std::function<Current()>;

    static void install(Reader reader);
    // The current renderer, or nothing when no reader is installed.
    static std::optional<Current> current();

    KDCurrentRendererSource() = delete;
};
