#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The application's name and short version as the build gives them (the
// bundle's "CFBundleName" and "CFBundleShortVersionString"). Tests may
// replace either; std::nullopt stands for a missing entry.
class KDBundleInfo {
public:
    static std::optional<QString> bundleName();
    static std::optional<QString> shortVersionString();
    // Any other entry of the information dictionary (resources/Info.plist),
    // read once; a null QVariant when missing.
    static QVariant infoValue(const QString& key);

    // Tests: replace the build's values; resetForTesting() restores them.
    static void setBundleNameForTesting(const std::optional<QString>& name);
    static void setShortVersionStringForTesting(const std::optional<QString>& version);
    // A null `value` stands for a missing entry.
    static void setInfoValueForTesting(const QString& key, const QVariant& value);
    static void resetForTesting();
};
