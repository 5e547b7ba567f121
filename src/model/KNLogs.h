#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Levels of a diagnostic line. Written through Qt logging as:
// Debug -> qDebug, Info and Default -> qInfo, Error -> qWarning,
// Fault -> qCritical.
enum class KNLogLevel { Debug, Info, Default, Error, Fault };

// Writes one diagnostic line from a static format and up to five arguments.
// Placeholders: %@ %s (text), %d %i %ld %lld (integer), %f (6 decimals),
// %% (a per cent sign). With no arguments or more than five the format is
// written as it stands. A placeholder without an argument, and any other
// "%" sequence, is written as it stands. Any thread.
class KNLogs {
public:
    static constexpr int kMaxArguments = 5;

    static void log(const char* format, KNLogLevel level, const QVariantList& args);

    template <typename... Args>
    static void log(const char* format, KNLogLevel level, const Args&... args)
    {
        log(format, level, QVariantList{toVariant(args)...});
    }

    // The line that log() writes for these arguments.
    static QString format(const char* format, const QVariantList& args);

private:
    static QVariant toVariant(const QVariant& v) { return v; }
    static QVariant toVariant(const QString& v) { return QVariant(v); }
    static QVariant toVariant(const char* v) { return QVariant(QString::fromUtf8(v)); }
    template <typename T>
    static QVariant toVariant(const T& v)
    {
        return QVariant::fromValue(v);
    }
};
