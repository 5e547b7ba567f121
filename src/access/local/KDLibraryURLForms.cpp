/*
 * Converts between item ids and stored addresses. Both functions yield the address string together
 * with the decoded id, and text in an older form is rebuilt through fromID, so it comes out like a
 * new address.
 */
#include "access/local/KDLibraryURLForms.h"

#include "model/KNURLParts.h"

namespace KDLibraryURLForms {

std::optional<HostAddress> fromID(const QString& scheme, const QString& id)
{
    // "<scheme>://" alone would not be read back as an address with a host.
    if (id.isEmpty())
        return std::nullopt;
    return HostAddress{scheme + QStringLiteral("://") + KNURLParts::encodeHost(id), id};
}

std::optional<HostAddress> fromString(const QString& text, const QString& scheme,
                                      std::initializer_list<const char*> legacyPrefixes)
{
    if (text.isNull())
        return std::nullopt;
    for (const char* prefix : legacyPrefixes) {
        const QLatin1String p(prefix);
        if (text.startsWith(p))
            return fromID(scheme, text.mid(p.size()));
    }
    const std::optional<KNURLParts> parts = KNURLParts::parse(text);
    if (!parts || parts->scheme != scheme || !parts->hasAuthority || parts->host.isEmpty())
        return std::nullopt;
    return HostAddress{text, KNURLParts::decode(parts->host)};
}

} // namespace KDLibraryURLForms
