/*
 * Keeps an item's address, header fields and status, and asks its player for the times, which are
 * 0 without one.
 */
#include "platform/media/PlayerItem.h"

#include "platform/media/Player.h"

namespace media {

PlayerItem::PlayerItem(const QUrl& url, const HeaderFields& httpHeaderFields, QObject* parent)
    : QObject(parent), m_url(url), m_headerFields(httpHeaderFields)
{
}

PlayerItem::~PlayerItem() = default;

double PlayerItem::currentTime() const
{
    return m_player ? m_player->currentTime() : 0.0;
}

double PlayerItem::duration() const
{
    return m_player ? m_player->duration() : 0.0;
}

void PlayerItem::setStatus(Status status, const QString& error)
{
    // A second failure stops here, so the first error text stays.
    if (m_status == status)
        return;
    m_status = status;
    m_error = status == Status::failed ? error : QString();
    emit statusChanged(status);
}

} // namespace media
