#pragma once

#include <QString>

#include <functional>

namespace app {

// The application's alternate icons: pictures res/named/<name>.svg (or .png)
// of the resources, the primary one being "AppIcon". The choice is kept in the
// user defaults under "KDAlternateIconName" and shown as the application's
// window icon. Main thread only.
class AlternateIcons {
public:
    static constexpr const char* PrimaryIconName = "AppIcon";
    static constexpr const char* AlternateIconNameKey = "KDAlternateIconName";

    static bool supportsAlternateIcons() { return true; }

    // The alternate icon in use; null for the primary icon.
    static QString alternateIconName();

    // Switches to `name` (null: the primary icon): remembers it and sets the
    // window icon. An unknown name changes nothing and reports false to the
    // completion, which runs before the call returns.
    static void setAlternateIconName(const QString& name, std::function<void(bool ok)> completion = {});

    // Sets the window icon from the remembered choice (at start-up).
    static void applyWindowIcon();

    // The picture file of an icon (null name: the primary one); null when missing.
    static QString iconFile(const QString& name);
};

} // namespace app
