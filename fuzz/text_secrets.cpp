// Engine messages as the engine's log callback hands them over (any bytes,
// read as UTF-8): the text cleaned of secrets for the log and the screen.
#include "platform/vlc/TextSecrets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)vlc::withoutSecrets(vlc::withoutSecrets(text));
    return 0;
}
