#include "cast/KDIOSRenderer.h"

#include <mutex>

namespace {

// The desktop window is always of the large-screen ("pad") kind.
bool isPadIdiom()
{
    return true;
}

} // namespace

KDIOSRenderer::KDIOSRenderer()
    : KDRenderer(KDRendererTypeDevice, QStringLiteral(""),
                 isPadIdiom() ? QStringLiteral("iPad") : QStringLiteral("iPhone"),
                 isPadIdiom() ? QStringLiteral("%Resources%/tbRenderersPad.png")
                              : QStringLiteral("%Resources%/tbRenderersPhone.png"))
{
}

std::shared_ptr<KDIOSRenderer> KDIOSRenderer::shared()
{
    static std::once_flag once;
    static std::shared_ptr<KDIOSRenderer> instance;
    std::call_once(once, [] { instance.reset(new KDIOSRenderer); });
    return instance;
}
