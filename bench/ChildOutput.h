#pragma once
// Benchmarks that time a child process read its figures from lines "<tag> <n>"
// on the child's standard output.

#include <QByteArray>
#include <QList>

namespace childoutput {

// The value of the "<tag> <n>" line of `output`; -1 when absent.
inline long long reported(const QByteArray& output, const QByteArray& tag)
{
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith(tag + ' ')) {
            bool ok = false;
            const long long value = line.mid(tag.size() + 1).trimmed().toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

} // namespace childoutput
