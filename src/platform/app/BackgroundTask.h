#pragma once

#include <QString>

namespace app {

// Background tasks: a phone asks the system for extra running time with these
// handles. A desktop process is never suspended, so a task only counts itself
// (and says so at debug level); beginning and ending one has no other effect.
class BackgroundTask {
public:
    using Identifier = quint64;
    static constexpr Identifier Invalid = 0;

    // Begins a task; the identifier is never Invalid. Any thread.
    static Identifier begin(const QString& name = QString());
    // Ends the task. Invalid, unknown or already ended identifiers are ignored,
    // so ending twice is harmless. Any thread.
    static void end(Identifier identifier);
    // The number of tasks begun and not yet ended.
    static int activeCount();
    // True while the task has begun and not ended.
    static bool isActive(Identifier identifier);
};

} // namespace app
