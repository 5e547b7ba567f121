#pragma once

#include <QString>

#include <functional>
#include <memory>

// Helpers shared by the renderer sessions.
namespace rendersession {

// A completion for a renderer command that calls `method` on the session
// while it still exists; once its owner let it go, the answer is dropped.
template <class Session, class... Args>
std::function<void(Args...)> answer(const std::weak_ptr<Session>& session, void (Session::*method)(Args...))
{
    return [session, method](Args... args) {
        if (auto alive = session.lock())
            ((*alive).*method)(args...);
    };
}

// Calls `changed` with the new state of the DLNA renderer `uuid()` names at
// every "KDRendererStateChangedNotification" about it, until
// stopObservingRendererState(owner).
void observeRendererState(const void* owner, std::function<QString()> uuid, std::function<void(qint32)> changed);
void stopObservingRendererState(const void* owner);

// A renderer command failed: the error alert with `text` while the screen
// that commands the session is open (`screenOpen`); an answer that arrives
// after that screen closed is only logged, under `tag`.
void showFailure(bool screenOpen, const char* tag, const QString& text);

} // namespace rendersession
