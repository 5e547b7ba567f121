/*
 * Holds one replaceable reader and calls it anew for each query, so no renderer is cached here.
 */
#include "settings/KDCurrentRendererSource.h"

#include <utility>

namespace {

KDCurrentRendererSource::Reader& installedRendererReader()
{
    static KDCurrentRendererSource::Reader reader;
    return reader;
}

} // namespace

void KDCurrentRendererSource::install(Reader reader)
{
    installedRendererReader() = std::move(reader);
}

std::optional<KDCurrentRendererSource::Current> KDCurrentRendererSource::current()
{
    const Reader& reader = installedRendererReader();
    // Calling an empty std::function would throw.
    if (!reader)
        return std::nullopt;
    return reader();
}
