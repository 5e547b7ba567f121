#include "platform/library/TagReader.h"

#include "platform/foundation/BuildFolders.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LoadedObjects.h"
#include "platform/foundation/ModuleLoading.h"
#include "platform/foundation/Quitting.h"
#include "platform/library/TagReaderModule.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace library {

namespace {

constexpr const char* kModuleFile = "libvantroc_ffmpeg.so";

// The module is opened by the first read from any thread, and closed again
// once no read has used it for a while: FFmpeg's libraries and what they pull
// in (TLS, streaming and tracker-format libraries, some 6 MiB resident) would
// otherwise stay for the rest of the process after one folder's tags, while
// music plays. Reads come in bursts (a listing, a queue): the next burst
// opens it again on its reading thread, libavformat and its libraries loaded
// anew (about 0.1 s on a loaded machine; the engine keeps libavcodec). A
// module that cannot be loaded is said once in the log and not tried again.
struct ModuleState {
    std::mutex mutex;
    QLibrary* library = nullptr;
    const TagReaderModule* table = nullptr;
    bool missing = false;
    int readers = 0;
    quint64 lastRelease = 0; // counts releases, so that only the latest one's timer closes
    int idleCloseMs = 5000;
    // The objects that came with the module's opens (see releaseLeftPages).
    std::set<std::string> moduleObjects;
};

ModuleState& state()
{
    // Never destroyed: a read may still end while the program's statics go.
    static auto* const shared = new ModuleState;
    return *shared;
}

// Libraries FFmpeg's pull in that allocate, as they load, memory they keep
// for the life of the process and never free when unloaded (pixman's table of
// implementations, SRT's global object): unloaded with the module, that
// memory would be lost at every close and made anew at the next open. They
// stay loaded once they have been (a few hundred KiB of shared code).
constexpr const char* kKeptLoaded[] = {"libpixman-1.so", "libsrt"};

void keepLeakyLibrariesLoaded()
{
    // The paths are gathered first and marked after the walk: the walk holds
    // the loader's list lock, and a dlopen inside it would take the loader's
    // own lock in the opposite order to a dlopen on another thread, which
    // deadlocks both.
    for (const std::string& path : foundation::loadedObjects()) {
        const size_t slash = path.rfind('/');
        const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        for (const char* kept : kKeptLoaded) {
            if (std::strncmp(name, kept, std::strlen(kept)) != 0)
                continue;
            // Already loaded: this only marks it never to be unloaded.
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
                dlclose(handle);
        }
    }
}

// Some of the module's libraries outlive its close: those kept loaded above
// and what they need (GnuTLS and its helpers for SRT), and libraries that
// pin themselves (OpenSSL's, C++ ones with unique symbols). Their code and
// read-only data would stay resident, some MiB, all the while music plays
// with no tag read. Those pages are unchanged from the files, so they are
// handed back: the next open that runs that code reads them in again.
void releaseLeftPages(const std::set<std::string>& moduleObjects)
{
    foundation::releaseUnchangedPages(moduleObjects);
}

void openLocked(ModuleState& s)
{
    if (s.table || s.missing)
        return;
    const std::set<std::string> before = foundation::loadedObjects();
    s.library = foundation::openModule(
        foundation::moduleCandidates(QString::fromLatin1(kModuleFile), foundation::buildFolder()),
        VANTROC_TAG_READER_MODULE_SYMBOL,
        [&s](QFunctionPointer entry) {
            const TagReaderModule* table = reinterpret_cast<VantrocTagReaderModuleEntry>(entry)();
            if (!table || table->version != TagReaderModule::CurrentVersion || !table->readFileTags
                || !table->readAttachedPicture || !table->readContainerTags || !table->readInputTags)
                return false;
            s.table = table;
            return true;
        },
        "MediaLibrary");
    if (s.library) {
        keepLeakyLibrariesLoaded();
        s.moduleObjects.merge(foundation::objectsLoadedSince(before));
    } else {
        s.missing = true;
        qWarning() << "[MediaLibrary] no FFmpeg module found: tags and covers are not read";
    }
}

void closeIfIdle(quint64 release)
{
    ModuleState& s = state();
    std::lock_guard<std::mutex> locker(s.mutex);
    if (s.readers > 0 || s.lastRelease != release || !s.library)
        return;
    s.table = nullptr;
    s.library->unload();
    delete s.library;
    s.library = nullptr;
    releaseLeftPages(s.moduleObjects);
}

// The module's table for one read: the module stays open while the read
// runs. Null when the module cannot be loaded.
class ModuleUse {
public:
    ModuleUse()
    {
        ModuleState& s = state();
        std::lock_guard<std::mutex> locker(s.mutex);
        openLocked(s);
        m_table = s.table;
        if (m_table)
            ++s.readers;
    }
    ~ModuleUse()
    {
        if (!m_table)
            return;
        ModuleState& s = state();
        std::lock_guard<std::mutex> locker(s.mutex);
        // Without an application object there is no loop to time the close:
        // the module stays.
        if (--s.readers > 0 || !QCoreApplication::instance())
            return;
        const quint64 release = ++s.lastRelease;
        // Timed on the main thread's loop; the libraries' own clean-up runs
        // on the pool.
        foundation::Dispatch::mainAfter(s.idleCloseMs, [release] {
            foundation::Dispatch::globalAsync([release] { closeIfIdle(release); });
        });
    }
    ModuleUse(const ModuleUse&) = delete;
    ModuleUse& operator=(const ModuleUse&) = delete;

    const TagReaderModule* operator->() const { return m_table; }
    explicit operator bool() const { return m_table != nullptr; }

private:
    const TagReaderModule* m_table = nullptr;
};

} // namespace

QString tagReaderModuleFile()
{
    const ModuleUse m;
    ModuleState& s = state();
    std::lock_guard<std::mutex> locker(s.mutex);
    return m && s.library ? s.library->fileName() : QString();
}

void setTagReaderIdleCloseForTesting(int milliseconds)
{
    ModuleState& s = state();
    std::lock_guard<std::mutex> locker(s.mutex);
    s.idleCloseMs = milliseconds;
}

std::optional<FileTags> readFileTags(const QString& path)
{
    const ModuleUse m;
    return m ? m->readFileTags(path) : std::nullopt;
}

QByteArray readAttachedPicture(const QString& path)
{
    const ModuleUse m;
    return m ? m->readAttachedPicture(path) : QByteArray();
}

std::optional<ContainerTags> readContainerTags(const QString& address, const QString& protocolWhitelist)
{
    const ModuleUse m;
    return m ? m->readContainerTags(address, protocolWhitelist, &foundation::Quitting::isQuitting) : std::nullopt;
}

std::optional<ContainerTags> readContainerTags(const InputCallbacks& input)
{
    if (!input.read)
        return std::nullopt;
    const ModuleUse m;
    return m ? m->readInputTags(input) : std::nullopt;
}

} // namespace library
