/*
 * Translates Qt's application state signals into calls on the shared delegate. attach() connects
 * the signals and feeds in the current state; stateChanged() then compares each new state with the
 * last one to pick the events. Two flags remember whether the application has ever been active and
 * whether it has left that state since. The delegate is looked up anew for each change, so one
 * registered late still hears of later events.
 */
#include "platform/app/ApplicationLifecycle.h"

#include "platform/app/ApplicationDelegate.h"

#include <QGuiApplication>

namespace app {

namespace {

bool isBackground(Qt::ApplicationState state)
{
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
}

} // namespace

ApplicationLifecycle::ApplicationLifecycle()
    : m_context(std::make_unique<QObject>())
{
}

ApplicationLifecycle::~ApplicationLifecycle() = default;

void ApplicationLifecycle::attach(QGuiApplication* application)
{
    if (!application)
        return;
    QObject::connect(application, &QGuiApplication::applicationStateChanged, m_context.get(),
                     [this](Qt::ApplicationState state) { stateChanged(state); });
    QObject::connect(application, &QCoreApplication::aboutToQuit, m_context.get(), [this]() { aboutToQuit(); });
    stateChanged(QGuiApplication::applicationState());
}

void ApplicationLifecycle::stateChanged(Qt::ApplicationState state)
{
    if (state == m_state)
        return;
    const Qt::ApplicationState previous = m_state;
    // Stored before the delegate is called, so state() already gives the new value inside its
    // callbacks.
    m_state = state;
    ApplicationDelegate* delegate = ApplicationDelegate::shared();

    if (state == Qt::ApplicationActive) {
        // Inactive to active at launch gives false; active, inactive, active gives true at the
        // second activation.
        const bool returning = m_wasActive && m_leftActive;
        m_wasActive = true;
        m_leftActive = false;
        if (!delegate)
            return;
        if (returning)
            delegate->applicationWillEnterForeground();
        delegate->applicationDidBecomeActive();
        return;
    }

    if (previous == Qt::ApplicationActive) {
        m_leftActive = true;
        if (delegate)
            delegate->applicationWillResignActive();
    }
    // Moving between hidden and suspended reports nothing, as both count as background.
    if (isBackground(state) && !isBackground(previous) && delegate)
        delegate->applicationDidEnterBackground();
}

void ApplicationLifecycle::aboutToQuit()
{
    if (ApplicationDelegate* delegate = ApplicationDelegate::shared())
        delegate->applicationWillTerminate();
}

} // namespace app
