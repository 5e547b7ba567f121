#pragma once
// How much of a loaded library's code the process holds resident.

#include <QByteArray>
#include <QFile>
#include <QList>

namespace residentcode {

// KiB resident of the mappings of the objects whose path contains `library`
// that `counted` takes by their permissions ("r-xp"), less their anonymous
// pages when `fileOnly`; -1 when the process's mappings cannot be read.
template <typename Counted>
qint64 residentKib(const char* library, Counted counted, bool fileOnly)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && fields.at(1).size() == 4)
            inside = fields.size() >= 6 && fields.at(5).contains(library) && counted(fields.at(1));
        else if (inside && fields.at(0) == "Rss:")
            total += fields.value(1).toLongLong();
        else if (inside && fileOnly && fields.at(0) == "Anonymous:")
            total -= fields.value(1).toLongLong();
    }
    return total;
}

// KiB resident of the executable mappings of the objects whose path contains
// `library`; -1 when the process's mappings cannot be read.
inline qint64 kib(const char* library)
{
    return residentKib(library, [](const QByteArray& permissions) { return permissions.at(2) == 'x'; }, false);
}

// KiB resident from the files of the read-only mappings (code, headers,
// read-only data) of the objects whose path contains `library`; pages written
// as they loaded are not counted. -1 when the mappings cannot be read.
inline qint64 unchangedKib(const char* library)
{
    return residentKib(library, [](const QByteArray& permissions) { return permissions.at(1) != 'w'; }, true);
}

} // namespace residentcode
