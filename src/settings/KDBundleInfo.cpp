/*
 * Answers each query from a static record of overrides first, and otherwise from the build's
 * macros or the bundled property list.
 */
#include "settings/KDBundleInfo.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/Version.h"

#include <QFile>
#include <QHash>

namespace {

// The flags tell "not replaced" from "replaced by a missing entry": with versionSet true and
// version empty, shortVersionString() returns std::nullopt; with versionSet false it returns the
// build's version.
struct Overrides {
    bool nameSet = false;
    std::optional<QString> name;
    bool versionSet = false;
    std::optional<QString> version;
    QHash<QString, QVariant> info;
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

QVariant KDBundleInfo::infoValue(const QString& key)
{
    // Looked up by iterator because a stored null QVariant is a real override and must hide the
    // property list's entry.
    const auto it = overrides().info.constFind(key);
    if (it != overrides().info.constEnd())
        return *it;
    // Runs once, at the first key that has no override. If the file cannot be opened, the empty
    // map stays for the rest of the run; resetForTesting() does not read it again.
    static const QVariantMap dictionary = [] {
        QFile file(foundation::Resources::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")));
        return file.open(QIODevice::ReadOnly) ? foundation::PropertyList::fromData(file.readAll()).toMap() : QVariantMap();
    }();
    return dictionary.value(key);
}

void KDBundleInfo::setInfoValueForTesting(const QString& key, const QVariant& value)
{
    overrides().info.insert(key, value);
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
