#include "settings/KDBundleInfo.h"

#include "app/Version.h"

namespace {

struct Overrides {
    bool nameSet = false;
    std::optional<QString> name;
    bool versionSet = false;
    std::optional<QString> version;
};

Overrides& overrides()
{
    static Overrides o;
    return o;
}

} // namespace

std::optional<QString> KDBundleInfo::bundleName()
{
    if (overrides().nameSet)
        return overrides().name;
#ifdef VANTROC_NAME
    return QStringLiteral(VANTROC_NAME);
#else
    return std::nullopt;
#endif
}

std::optional<QString> KDBundleInfo::shortVersionString()
{
    if (overrides().versionSet)
        return overrides().version;
    return QStringLiteral(VANTROC_VERSION);
}

void KDBundleInfo::setBundleNameForTesting(const std::optional<QString>& name)
{
    overrides().nameSet = true;
    overrides().name = name;
}

void KDBundleInfo::setShortVersionStringForTesting(const std::optional<QString>& version)
{
    overrides().versionSet = true;
    overrides().version = version;
}

void KDBundleInfo::resetForTesting()
{
    overrides() = Overrides();
}
