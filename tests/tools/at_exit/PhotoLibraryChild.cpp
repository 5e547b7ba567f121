// Keeps a library that watches its folder to the very end: it is destroyed in
// the exit handlers, after the application object, and its thread must end
// with everything that ran on it (the watcher, the timer that gathers
// changes). The program counts the objects made on the library's thread
// itself and fails when one outlives the library; it is also built with the
// sanitizers, which report any other leak.
#include "platform/photos/PhotoLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QtCore/private/qhooks_p.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {

// The objects made on the library's thread that still exist.
std::mutex g_mutex;
std::set<QObject*> g_onLibraryThread;

void objectMade(QObject* object)
{
    const QThread* thread = object->thread();
    if (thread && thread->objectName() == QLatin1String("PhotoLibrary")) {
        const std::lock_guard lock(g_mutex);
        g_onLibraryThread.insert(object);
    }
}

void objectGone(QObject* object)
{
    const std::lock_guard lock(g_mutex);
    g_onLibraryThread.erase(object);
}

// Made before the library below, so its check runs after the library is gone.
struct CheckAtTheEnd {
    ~CheckAtTheEnd()
    {
        const std::lock_guard lock(g_mutex);
        if (!g_onLibraryThread.empty()) {
            std::fprintf(stderr, "%zu objects of the library's thread outlived the library\n",
                         g_onLibraryThread.size());
            std::fflush(stderr);
            _exit(1);
        }
    }
} g_check;

class Observer : public photos::PhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange() override {}
};

// Made before main(): destroyed after the application object.
Observer g_observer;
std::shared_ptr<photos::PhotoLibrary> g_libraryKeptToTheEnd;

} // namespace

int main(int argc, char** argv)
{
    qtHookData[QHooks::AddQObject] = reinterpret_cast<quintptr>(&objectMade);
    qtHookData[QHooks::RemoveQObject] = reinterpret_cast<quintptr>(&objectGone);
    QCoreApplication app(argc, argv);
    static QTemporaryDir folder;
    if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("Album"))) {
        std::fprintf(stderr, "no folder for the library\n");
        return 1;
    }
    g_libraryKeptToTheEnd = std::make_shared<photos::PhotoLibrary>(folder.path());
    g_libraryKeptToTheEnd->registerChangeObserver(&g_observer);
    {
        const std::lock_guard lock(g_mutex);
        if (g_onLibraryThread.empty()) {
            std::fprintf(stderr, "the library made nothing on a thread of its own\n");
            return 1;
        }
    }
    std::puts("kept a watching library to the end");
    return 0;
}
