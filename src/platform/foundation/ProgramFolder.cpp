/*
 * Finds the running binary's folder through /proc/self/exe and compares it with the build folder,
 * which decides whether developmentSwitch() reads the environment. Both answers are worked out
 * once and kept.
 */
#include "platform/foundation/ProgramFolder.h"

#include "platform/foundation/BuildFolders.h"

#include <QFileInfo>

namespace foundation {

QString programFolder()
{
    static const QString folder = [] {
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        return program.isEmpty() ? QString() : QFileInfo(program).path();
    }();
    return folder;
}

bool runsFromBuildFolder()
{
    static const bool inBuild = [] {
        const QString build = QFileInfo(buildFolder()).canonicalFilePath();
        const QString folder = programFolder();
        // The added slash keeps /a/build2 from counting as inside /a/build.
        return !build.isEmpty() && !folder.isEmpty()
            && (folder == build || folder.startsWith(build + QLatin1Char('/')));
    }();
    return inBuild;
}

QString developmentSwitch(const char* name)
{
    return runsFromBuildFolder() ? qEnvironmentVariable(name) : QString();
}

} // namespace foundation
