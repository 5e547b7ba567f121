#include "platform/foundation/SetAsideFiles.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <QMutex>

namespace foundation {

namespace {

struct Listed {
    QMutex mutex;
    QList<SetAsideFiles::Entry> entries;
};

Listed& listed()
{
    static Listed files;
    return files;
}

} // namespace

QString SetAsideFiles::setAsideNotification()
{
    return QStringLiteral("VTFilesSetAsideNotification");
}

void SetAsideFiles::record(const QString& file, const QString& target, const QString& reason)
{
    {
        QMutexLocker lock(&listed().mutex);
        listed().entries.append(Entry{file, target, reason});
    }
    const auto post = [] { NotificationCenter::defaultCenter().postNotification(setAsideNotification()); };
    if (Dispatch::isMainThread())
        post();
    else
        Dispatch::mainAsync(post);
}

QList<SetAsideFiles::Entry> SetAsideFiles::take()
{
    QMutexLocker lock(&listed().mutex);
    return std::exchange(listed().entries, {});
}

} // namespace foundation
