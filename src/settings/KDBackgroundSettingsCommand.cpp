/*
 * Turns the thumbnail files of a resource folder into grid elements, each showing the thumbnail
 * and holding a command for the background name derived from it. The folder is read on every call
 * of sections(). The gallery element is added after the loop, so it is there even when the folder
 * is missing or has no thumbnails.
 */
#include "settings/KDBackgroundSettingsCommand.h"

#include "platform/foundation/Resources.h"
#include "settings/KDPickBackgroundFromGallerySettingsCommand.h"
#include "settings/KDSetBackgroundSettingsCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

KDBackgroundSettingsCommand::KDBackgroundSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

// For example, "[thumbnail]sea.png" gives "sea.jpg" and "[thumbnail]a.b.png" gives "a.b.jpg", as
// only the last extension goes. A name with nothing after the prefix gives null.
QString KDBackgroundSettingsCommand::backgroundNameForThumbnail(const QString& thumbnailFileName)
{
    const QString prefix = QString::fromLatin1(ThumbnailPrefix);
    if (!thumbnailFileName.startsWith(prefix))
        return QString();
    const QUrl url(thumbnailFileName.mid(prefix.size()), QUrl::StrictMode);
    if (!url.isValid() || !url.isRelative())
        return QString();
    const QString path = url.path();
    if (path.isEmpty())
        return QString();
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    // A dot starts an extension only after the last slash and not at position 0: "sea" becomes
    // "sea.jpg", and ".png" becomes ".png.jpg".
    const QString base = dot > slash + 0 && dot > 0 ? path.left(dot) : path;
    return base + QStringLiteral(".jpg");
}

QList<KDSettingsSectionPtr> KDBackgroundSettingsCommand::sections()
{
    const QString folder = foundation::Resources::resourcePath() + QStringLiteral("/res/backgrounds");
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    std::sort(names.begin(), names.end()); // by code unit, as a plain string comparison
    auto section = std::make_shared<KDSettingsSection>();
    const QString prefix = QString::fromLatin1(ThumbnailPrefix);
    for (const QString& name : std::as_const(names)) {
        // Compared as plain text; a QDir name filter would read the square brackets as a set of
        // characters.
        if (!name.startsWith(prefix))
            continue;
        const QString background = backgroundNameForThumbnail(name);
        if (background.isNull())
            continue;
        section->items.append(std::make_shared<KDSettingsListElement>(
            QString(), QString(), QStringLiteral("%res%/backgrounds/") + name,
            std::make_shared<KDSetBackgroundSettingsCommand>(background)));
    }
    section->items.append(std::make_shared<KDSettingsListElement>(
        QCoreApplication::translate("KDBackgroundSettingsCommand", "Select\nFrom\nGallery"), QString(), QString(),
        std::make_shared<KDPickBackgroundFromGallerySettingsCommand>()));
    return {section};
}
