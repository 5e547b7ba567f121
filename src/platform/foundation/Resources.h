#pragma once

#include <QString>

namespace foundation {

// The application's resource folder (the bundle's resources on the phone):
// default-settings property lists, icon sets under res/icons/, backgrounds
// under res/backgrounds/, translations. $VANTROC_RESOURCES when set, else the
// installed resources where the install puts them relative to the program
// (libexec/vantroc/../../share/vantroc/resources); a program run from its
// build folder (runsFromBuildFolder) that has none there takes the source
// tree's `resources` folder it was built from. An installed program whose
// resources are gone gets that missing folder, never the source tree's.
class Resources {
public:
    static QString resourcePath();
    // <resourcePath>/<name>.<type> when that file exists, else a null string.
    static QString pathForResource(const QString& name, const QString& type);
    // Points resources at another folder (tests).
    static void setResourcePath(const QString& path);
};

} // namespace foundation
