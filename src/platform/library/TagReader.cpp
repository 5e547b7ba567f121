#include "platform/library/TagReader.h"

#include "platform/library/TagReaderModule.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace library {

namespace {

constexpr const char* kModuleFile = "libvantroc_ffmpeg.so";

// Where the module is looked for: beside the running binary (the installed
// layout and the build folder's own binaries), then the build folder the
// program was built in (tests and benchmarks run from folders below it).
QStringList moduleCandidates()
{
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates.append(QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kModuleFile)));
    candidates.append(QDir(QStringLiteral(VANTROC_MODULE_DIR)).filePath(QString::fromLatin1(kModuleFile)));
    return candidates;
}

// Opens the module once, on the first call from any thread; nullptr when it
// cannot be loaded (said once in the log). The library stays loaded for the
// rest of the process.
const TagReaderModule* module()
{
    static const TagReaderModule* loaded = nullptr;
    // Kept for the life of the process, together with the table it gave.
    static QLibrary* library = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const QString& path : moduleCandidates()) {
            if (!QFileInfo(path).isFile())
                continue;
            library = new QLibrary(path);
            const auto entry =
                reinterpret_cast<VantrocTagReaderModuleEntry>(library->resolve(VANTROC_TAG_READER_MODULE_SYMBOL));
            const TagReaderModule* table = entry ? entry() : nullptr;
            if (table && table->version == TagReaderModule::CurrentVersion && table->readFileTags
                && table->readAttachedPicture && table->readContainerTags && table->readInputTags) {
                loaded = table;
                return;
            }
            qWarning().noquote() << "[MediaLibrary] cannot use the FFmpeg module" << path << ":"
                                 << library->errorString();
            library->unload();
            delete library;
            library = nullptr;
        }
        if (!loaded)
            qWarning() << "[MediaLibrary] no FFmpeg module found: tags and covers are not read";
    });
    return loaded;
}

} // namespace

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
