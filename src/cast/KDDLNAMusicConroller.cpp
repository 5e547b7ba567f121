#include "cast/KDDLNAMusicConroller.h"

#include <QDebug>

namespace {

std::unique_ptr<KDDLNAMusicConroller>& storage()
{
    static std::unique_ptr<KDDLNAMusicConroller> instance;
    return instance;
}

} // namespace

KDDLNAMusicConroller& KDDLNAMusicConroller::shared()
{
    if (!storage())
        storage().reset(new KDDLNAMusicConroller);
    return *storage();
}

void KDDLNAMusicConroller::resetShared()
{
    storage().reset();
}

void KDDLNAMusicConroller::playWithItems(const QList<std::shared_ptr<KDMediaInfo>>& items, qint64 start,
                                         const QString& uuid)
{
    m_items = items;
    m_current = start >= 0 && start < items.size() ? start : (items.isEmpty() ? -1 : 0);
    m_uuid = uuid;
    m_playing = m_current >= 0;
    qInfo().noquote() << QStringLiteral("[KDDLNAMusicConroller] play %1 record(s) from %2").arg(items.size()).arg(m_current);
}

void KDDLNAMusicConroller::addToQueueWithItems(const QList<std::shared_ptr<KDMediaInfo>>& items)
{
    m_items.append(items);
}

void KDDLNAMusicConroller::stop()
{
    m_playing = false;
    ++m_stops;
}

void KDDLNAMusicConroller::playOrToggle()
{
    if (m_current < 0) {
        if (m_items.isEmpty())
            return;
        m_current = 0;
        m_playing = true;
        return;
    }
    m_playing = !m_playing;
}

void KDDLNAMusicConroller::remoteControlNextTrack()
{
    if (m_current + 1 < m_items.size())
        ++m_current;
}

void KDDLNAMusicConroller::remoteControlPreviousTrack()
{
    if (m_current > 0)
        --m_current;
}
