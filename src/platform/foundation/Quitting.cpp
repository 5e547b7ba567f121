#include "platform/foundation/Quitting.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace foundation {
namespace Quitting {

struct Watch::Entry {
    std::function<void()> onQuit;
};

namespace {

std::atomic<bool> g_quitting{false};

// Guards the watches and the moment the quit begins: a watch's callback runs
// under it, so a watch that goes waits for its callback to end.
std::mutex& watchMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::list<std::shared_ptr<Watch::Entry>>& watches()
{
    static std::list<std::shared_ptr<Watch::Entry>> list;
    return list;
}

int quitDescriptor()
{
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

void signalDescriptor()
{
    if (quitDescriptor() < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitDescriptor(), &one, sizeof one);
}

// The first slot of aboutToQuit: made as the application object is, before
// anyone else can connect, so the quit begins before any other work the
// program does at its end (which may take a while, saving and stopping).
void followApplication()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { begin(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(followApplication)

bool isQuitting()
{
    return g_quitting.load(std::memory_order_acquire);
}

int descriptor()
{
    return quitDescriptor();
}

void begin()
{
    std::lock_guard<std::mutex> lock(watchMutex());
    if (g_quitting.exchange(true, std::memory_order_acq_rel))
        return;
    signalDescriptor();
    for (const std::shared_ptr<Watch::Entry>& entry : watches())
        entry->onQuit();
}

Watch::Watch(std::function<void()> onQuit)
    : m_entry(std::make_shared<Entry>(Entry{std::move(onQuit)}))
{
    {
        std::lock_guard<std::mutex> lock(watchMutex());
        if (!isQuitting()) {
            watches().push_back(m_entry);
            return;
        }
    }
    m_entry->onQuit();
}

Watch::~Watch()
{
    std::lock_guard<std::mutex> lock(watchMutex());
    watches().remove(m_entry);
}

void resetForTesting()
{
    std::lock_guard<std::mutex> lock(watchMutex());
    g_quitting = false;
    uint64_t count = 0;
    if (quitDescriptor() >= 0)
        [[maybe_unused]] const ssize_t read = ::read(quitDescriptor(), &count, sizeof count);
}

} // namespace Quitting
} // namespace foundation
