#include "model/KDUtils.h"

#include "platform/foundation/AppHome.h"

#include <QFile>

#include <cstring>

#include <dirent.h>
#include <sys/xattr.h>

namespace {

// Joins a path component the way paths are appended throughout the program:
// one "/" between the parts, repeated slashes folded, no trailing slash.
// ".." is not resolved. For text and for the file system's bytes alike.
template<typename Path>
Path appendPathComponent(const Path& base, const Path& component)
{
    if (component.isEmpty())
        return base;
    const Path joined = base + '/' + component;
    Path out;
    out.reserve(joined.size());
    for (const auto c : joined) {
        if (c == '/' && out.endsWith('/'))
            continue;
        out.append(c);
    }
    while (out.size() > 1 && out.endsWith('/'))
        out.chop(1);
    return out;
}

} // namespace

QString KDUtils::documentsDirectory()
{
    return foundation::AppHome::documentsPath();
}

QString KDUtils::documentsFile(const QString& name)
{
    return appendPathComponent(documentsDirectory(), name);
}

QString KDUtils::documentsFolder(const QString& folder)
{
    return documentsFile(folder);
}

QString KDUtils::documentsFolder(const QString& folder, const QString& file)
{
    return appendPathComponent(appendPathComponent(documentsDirectory(), folder), file);
}

QByteArray KDUtils::documentsFolderPath(const QByteArray& folder)
{
    return appendPathComponent(QFile::encodeName(documentsDirectory()), folder);
}

QString KDUtils::cacheFile(const QString& name)
{
    return appendPathComponent(foundation::AppHome::cachesPath(), name);
}

QString KDUtils::applicationSupportFile(const QString& name)
{
    return appendPathComponent(foundation::AppHome::applicationSupportPath(), name);
}

void KDUtils::addSkipBackupAttributeToItemAtPath(const QString& path)
{
    addSkipBackupAttributeToItemAtPath(QFile::encodeName(path));
}

void KDUtils::addSkipBackupAttributeToItemAtPath(const QByteArray& file)
{
    if (file.isEmpty())
        return;
    static const char kName[] = "user.vantroc.exclude-from-backup";
    // The l-forms act on a symbolic link itself, never on what it points to,
    // so a link in Documents cannot get a file elsewhere marked (Linux
    // refuses user attributes on links, so links are simply left unmarked).
    // An item already marked is left alone: every write changes the item's
    // attributes, which watchers of its folder see as a change.
    char value[2] = {};
    if (::lgetxattr(file.constData(), kName, value, sizeof value) == 1 && value[0] == '1')
        return;
    if (::lsetxattr(file.constData(), kName, "1", 1, 0) != 0)
        qDebug("[KDUtils] cannot mark %s as excluded from backup", file.constData());
}

void KDUtils::addSkipBackupAttributeToDocumentsEntries()
{
    // Entry names are read as bytes: Qt would decode a name that is not valid
    // UTF-8 to another name, which does not exist.
    const QByteArray folder = QFile::encodeName(documentsDirectory());
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        addSkipBackupAttributeToItemAtPath(folder + '/' + entry->d_name);
    }
    ::closedir(dir);
}

QByteArray KDUtils::cStringFromString(const QString& string)
{
    return string.toUtf8();
}
