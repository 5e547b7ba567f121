#include "platform/net/BackgroundURLSession.h"

namespace net {

BackgroundURLSession::BackgroundURLSession(const QString& identifier, BackgroundURLSessionDelegate* delegate)
    : m_identifier(identifier)
    , m_delegate(delegate)
{
}

BackgroundURLSession::~BackgroundURLSession() = default;

void BackgroundURLSession::didFinishDeliveringEvents()
{
    if (m_delegate)
        m_delegate->URLSessionDidFinishEventsForBackgroundURLSession(this);
}

} // namespace net
