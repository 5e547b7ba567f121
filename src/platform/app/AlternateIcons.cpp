/*
 * Resolves icon names to picture files, stores the chosen name in the user defaults and shows its
 * picture as the window icon. Setting a name first checks that its file exists, then writes the
 * defaults, and only then refreshes the window icon. That order matters because the refresh reads
 * the name back from the defaults instead of taking it as an argument.
 */
#include "platform/app/AlternateIcons.h"

#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"

#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>

namespace app {

QString AlternateIcons::iconFile(const QString& name)
{
    const QString base = name.isEmpty() ? QString::fromLatin1(PrimaryIconName) : name;
    // Names are plain picture names; anything that could leave the folder is no icon.
    if (base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')) || base.startsWith(QLatin1Char('.')))
        return QString();
    const QString folder = foundation::Resources::resourcePath() + QStringLiteral("/res/named/");
    // The SVG is tried first, so it wins when both pictures exist.
    for (const char* extension : {".svg", ".png"}) {
        const QString path = folder + base + QLatin1String(extension);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString AlternateIcons::alternateIconName()
{
    const QString name =
        foundation::UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(AlternateIconNameKey));
    return name.isEmpty() ? QString() : name;
}

void AlternateIcons::setAlternateIconName(const QString& name, std::function<void(bool ok)> completion)
{
    const QString file = iconFile(name);
    if (file.isNull()) {
        qWarning().noquote() << "[AlternateIcons] no application icon named" << name;
        if (completion)
            completion(false);
        return;
    }
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The primary icon is stored as an absent key, which alternateIconName() reports as null.
    if (name.isEmpty())
        defaults.removeObjectForKey(QString::fromLatin1(AlternateIconNameKey));
    else
        defaults.setObject(name, QString::fromLatin1(AlternateIconNameKey));
    defaults.synchronize();
    applyWindowIcon();
    if (completion)
        completion(true);
}

void AlternateIcons::applyWindowIcon()
{
    // Without a QGuiApplication, as in a console program, there is no window icon to set.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QString file = iconFile(alternateIconName());
    // A remembered icon whose picture is gone falls back to the primary one; the stored name stays
    // as it is.
    if (file.isNull())
        file = iconFile(QString());
    if (!file.isNull())
        QGuiApplication::setWindowIcon(QIcon(file));
}

} // namespace app
