#pragma once

#include "model/KDUtils.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// The names of the analytics events written so far to the test home's local
// event log, oldest first (each line: time, tab, name).
inline QStringList loggedEventNames()
{
    QFile file(KDUtils::applicationSupportFile(QStringLiteral("analytics-events.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab >= 0)
            names.append(QString::fromUtf8(line.mid(tab + 1)));
    }
    return names;
}
