#include "platform/library/TagReader.h"

#include "platform/foundation/ModuleLoading.h"
#include "platform/library/TagReaderModule.h"

#include <QDebug>
#include <QLibrary>

#include <mutex>

namespace library {

namespace {

constexpr const char* kModuleFile = "libvantroc_ffmpeg.so";

// Opens the module once, on the first call from any thread; nullptr when it
// cannot be loaded (said once in the log). The library stays loaded for the
// rest of the process.
// Kept for the life of the process, together with the table it gave.
QLibrary* g_library = nullptr;

const TagReaderModule* module()
{
    static const TagReaderModule* loaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        g_library = foundation::openModule(
            foundation::moduleCandidates(QString::fromLatin1(kModuleFile), QStringLiteral(VANTROC_MODULE_DIR)),
            VANTROC_TAG_READER_MODULE_SYMBOL,
            [](QFunctionPointer entry) {
                const TagReaderModule* table = reinterpret_cast<VantrocTagReaderModuleEntry>(entry)();
                if (!table || table->version != TagReaderModule::CurrentVersion || !table->readFileTags
                    || !table->readAttachedPicture || !table->readContainerTags || !table->readInputTags)
                    return false;
                loaded = table;
                return true;
            },
            "MediaLibrary");
        if (!g_library)
            qWarning() << "[MediaLibrary] no FFmpeg module found: tags and covers are not read";
    });
    return loaded;
}

} // namespace

QString tagReaderModuleFile()
{
    return module() && g_library ? g_library->fileName() : QString();
}

std::optional<FileTags> readFileTags(const QString& path)
{
    const TagReaderModule* m = module();
    return m ? m->readFileTags(path) : std::nullopt;
}

QByteArray readAttachedPicture(const QString& path)
{
    const TagReaderModule* m = module();
    return m ? m->readAttachedPicture(path) : QByteArray();
}

std::optional<ContainerTags> readContainerTags(const QString& address, const QString& protocolWhitelist)
{
    const TagReaderModule* m = module();
    return m ? m->readContainerTags(address, protocolWhitelist) : std::nullopt;
}

std::optional<ContainerTags> readContainerTags(const InputCallbacks& input)
{
    const TagReaderModule* m = module();
    return m && input.read ? m->readInputTags(input) : std::nullopt;
}

} // namespace library
