#pragma once

#include <QHash>

#include <memory>
#include <mutex>

namespace smb {
class Context;
}

// One SMB1 context slot: the context (made at first use or ahead of it, see
// prepareContext), the number of files open on it, and whether it is to be
// replaced at its next use without open files.
struct KNSambaContextElement {
    std::unique_ptr<smb::Context> context;
    int counter = 0;
    bool update = false;
};

// The SMB1 contexts of the process and the one lock that serialises every
// SMB1 call. Slot 0 serves removals (time limit 20 s), slot 2 open files
// (3 s); slot 1 exists and serves nothing. After the application has been in
// the background each slot replaces its context at its first use without
// open files, and while the application is not active every such use makes
// a fresh one, so no call runs on connections a suspended session may have
// lost. Any thread; the caller holds lock() around setContext and every use
// of the context it gives.
class KNSambaContext {
public:
    static KNSambaContext& shared();

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

    // The slot's context, replaced or made as the rules above say; null when
    // none can be made. Lock held.
    smb::Context* setContext(unsigned slot);
    // While the application is active, makes or replaces the slot's context
    // now as its next use would, so that its worker has loaded the library
    // by then (a listing prepares the file slot: the file opened from it next
    // waits for no process start). Lock held.
    void prepareContext(unsigned slot);
    void increaseContext(unsigned slot); // lock held
    void decreaseContext(unsigned slot); // lock held

    static constexpr unsigned removalSlot = 0;
    static constexpr unsigned fileSlot = 2;
    static int timeoutForSlot(unsigned slot) { return slot == removalSlot ? 20000 : 3000; }

    // The application's state, normally followed from the Qt application.
    void setApplicationActive(bool active); // takes the lock
    // Marks every slot for replacement, on a pool thread.
    void applicationDidEnterBackground();

    KNSambaContext(const KNSambaContext&) = delete;
    KNSambaContext& operator=(const KNSambaContext&) = delete;

private:
    KNSambaContext();

    std::mutex m_mutex;
    QHash<unsigned, KNSambaContextElement*> m_elements;
    KNSambaContextElement m_storage[3];
    bool m_applicationActive = true;
};
