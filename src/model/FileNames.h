#pragma once

#include <QByteArray>
#include <QString>

// Extension rules for one file name (a single path component): the extension
// is what follows the last dot, unless that dot starts the name (".cache" and
// ".mp4" have none). "a." has an empty extension.

inline qsizetype fileNameExtensionDot(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : -1;
}

// The extension without its dot; an empty string when there is none.
inline QString fileNameExtension(const QString& name)
{
    const qsizetype dot = fileNameExtensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The name without its extension and dot; the name itself when there is none.
inline QString fileNameDeletingExtension(const QString& name)
{
    const qsizetype dot = fileNameExtensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

// The same rules for a name given as the file system's bytes.
inline QByteArray fileNameExtension(const QByteArray& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.mid(dot + 1) : QByteArray();
}

inline QByteArray fileNameDeletingExtension(const QByteArray& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}
