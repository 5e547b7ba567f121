#include "platform/analytics/EventLog.h"

#include "platform/foundation/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace analytics {

EventLog& EventLog::shared()
{
    static EventLog log;
    return log;
}

void EventLog::configure(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_path = path;
}

bool EventLog::isConfigured() const
{
    QMutexLocker lock(&m_mutex);
    return !m_path.isEmpty();
}

QString EventLog::path() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

bool EventLog::logEvent(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + '\t'
        + name.toUtf8() + '\n';

    // One writer at a time, so lines never interleave.
    QMutexLocker lock(&m_mutex);
    if (m_path.isEmpty()) {
        qDebug("[EventLog] not configured, event dropped: %s", qUtf8Printable(name));
        return false;
    }
    foundation::PrivateFiles::makeFolder(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    // Unbuffered: the line reaches the file in write(), which reports a full
    // disk, rather than in a close that nobody checks.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
        || !foundation::PrivateFiles::restrict(file)) {
        qWarning("[EventLog] cannot open %s: %s", qUtf8Printable(m_path), qUtf8Printable(file.errorString()));
        return false;
    }
    const qint64 before = file.size();
    if (file.write(line) != line.size()) {
        qWarning("[EventLog] cannot write to %s: %s", qUtf8Printable(m_path), qUtf8Printable(file.errorString()));
        file.resize(before); // no part of the line stays
        return false;
    }
    return true;
}

} // namespace analytics
