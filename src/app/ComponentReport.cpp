/*
 * Reduces each component to a path, empty when it was not found, which report() prints and turns
 * into a bool for the exit code.
 */
#include "app/ComponentReport.h"

#include "platform/foundation/Resources.h"
#include "platform/library/TagReader.h"
#include "platform/media/MediaModule.h"
#include "platform/smb/SmbClient.h"

#include <QFileInfo>

namespace app {

namespace {

bool report(std::FILE* out, const char* name, const QString& file)
{
    std::fprintf(out, "%s %s\n", name, file.isEmpty() ? "missing" : qPrintable(file));
    return !file.isEmpty();
}

} // namespace

int reportComponents(std::FILE* out)
{
    bool complete = true;
    const QString resources = foundation::Resources::resourcePath();
    // `&=` does not short-circuit, so a missing folder still leaves the other three checks to run
    // and print; the result is then 1.
    complete &= report(out, "resources", QFileInfo(resources).isDir() ? resources : QString());
    // A worker that starts has found libsmbclient too; it stays as the spare
    // until the program ends.
    QString worker = smb::workerProgram();
    // A worker that is found but gives no context is reported as missing too.
    if (!worker.isEmpty() && !smb::Context::create(smb::Generation::SMB2, 5000))
        worker.clear();
    complete &= report(out, "smb-worker", worker);
    complete &= report(out, "ffmpeg-module", library::tagReaderModuleFile());
    complete &= report(out, "qtmedia-module", media::mediaModuleFile());
    std::fflush(out);
    return complete ? 0 : 1;
}

} // namespace app
