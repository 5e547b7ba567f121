/*
 * Keeps one SMB1 context per slot and decides, each time a slot is used, whether the context there
 * may still serve. A caller takes the lock, asks setContext for the context, and reports opened
 * and closed files through increaseContext and decreaseContext. Application state changes set the
 * update mark, and the file count holds a marked context back until nothing is open on it.
 */
#include "platform/smb/KNSambaContext.h"

#include "platform/foundation/Dispatch.h"
#include "platform/smb/SmbClient.h"

#include <QGuiApplication>
#include <QThreadPool>

KNSambaContext& KNSambaContext::shared()
{
    static KNSambaContext* instance = new KNSambaContext; // lives as long as the process
    return *instance;
}

KNSambaContext::KNSambaContext()
{
    for (unsigned slot = 0; slot < 3; ++slot)
        m_elements.insert(slot, &m_storage[slot]);
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a GUI application the state is not followed: m_applicationActive keeps its initial
    // true and contexts are reused.
    if (!application)
        return;
    QObject::connect(application, &QGuiApplication::applicationStateChanged, application, [this](Qt::ApplicationState state) {
        setApplicationActive(state == Qt::ApplicationActive);
        if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
            applicationDidEnterBackground();
    });
    // Queued, so the state is read on the application's thread once its event loop runs, not on
    // whichever thread first called shared().
    QMetaObject::invokeMethod(application, [this, application] {
        setApplicationActive(application->applicationState() == Qt::ApplicationActive);
    }, Qt::QueuedConnection);
}

void KNSambaContext::setApplicationActive(bool active)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_applicationActive = active;
}

void KNSambaContext::applicationDidEnterBackground()
{
    // The lock can be held for a whole SMB call, so the wait for it happens on a pool thread.
    foundation::Dispatch::pool()->start([this] {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (KNSambaContextElement* element : std::as_const(m_elements))
            element->update = true;
    });
}

smb::Context* KNSambaContext::setContext(unsigned slot)
{
    KNSambaContextElement* element = m_elements.value(slot);
    if (!element)
        return nullptr;
    if (!m_applicationActive)
        element->update = true;
    // With two files open a marked context stays; once both are closed the count is 0 and the next
    // use replaces it. While the application is inactive the mark stays set, so the use after that
    // replaces it again.
    if (element->update && element->counter <= 0) {
        element->context.reset(); // shuts its connections down
        element->counter = 0;
        if (m_applicationActive)
            element->update = false;
    }
    if (element->context && !element->context->isAlive()) {
        // Its worker died: the files open on it are gone with it.
        element->context.reset();
        // Files of the dead context no longer count. Their closes must not call decreaseContext,
        // or the count would fall below the files open on the new one; sambaClose tells them apart
        // by the context's serial.
        element->counter = 0;
    }
    if (!element->context)
        element->context = smb::Context::create(smb::Generation::SMB1, timeoutForSlot(slot));
    return element->context.get();
}

void KNSambaContext::prepareContext(unsigned slot)
{
    // What the slot's next use would do, now: a context marked for
    // replacement is replaced (and the mark cleared) here rather than then.
    if (m_applicationActive)
        setContext(slot);
}

void KNSambaContext::increaseContext(unsigned slot)
{
    if (KNSambaContextElement* element = m_elements.value(slot))
        ++element->counter;
}

void KNSambaContext::decreaseContext(unsigned slot)
{
    if (KNSambaContextElement* element = m_elements.value(slot))
        --element->counter;
}
