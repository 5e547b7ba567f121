/*
 * Finds and opens a module in two steps: moduleCandidates() lists the paths in order of
 * preference, and openModule() tries them until one is accepted.
 */
#include "platform/foundation/ModuleLoading.h"

#include "platform/foundation/ProgramFolder.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace foundation {

QStringList moduleCandidates(const QString& fileName, const QString& buildDir, const char* envVariable)
{
    // The named folder is the sole candidate, so a module missing there is not quietly taken from
    // elsewhere.
    if (const QString named = envVariable ? developmentSwitch(envVariable) : QString(); !named.isEmpty())
        return {QDir(named).filePath(fileName)};
    QStringList candidates;
    const QString beside = programFolder();
    if (!beside.isEmpty())
        candidates.append(QDir(beside).filePath(fileName));
    if (runsFromBuildFolder())
        candidates.append(QDir(buildDir).filePath(fileName));
    return candidates;
}

QLibrary* openModule(const QStringList& candidates, const char* symbol,
                     const std::function<bool(QFunctionPointer entry)>& accept, const char* tag)
{
    for (const QString& path : candidates) {
        // A path without a file is passed over silently; the warning is kept for files that are
        // there and refused.
        if (!QFileInfo(path).isFile())
            continue;
        auto* library = new QLibrary(path);
        const QFunctionPointer entry = library->resolve(symbol);
        if (entry && accept(entry))
            return library;
        qWarning().noquote() << QStringLiteral("[%1] cannot use the module").arg(QLatin1String(tag)) << path << ":"
                             << (entry ? QStringLiteral("built for another version") : library->errorString());
        // Deleting a QLibrary does not unload it, so this comes first.
        library->unload();
        delete library;
    }
    return nullptr;
}

} // namespace foundation
