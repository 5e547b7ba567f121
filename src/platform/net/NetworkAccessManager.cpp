/*
 * Decides for each request, from the class list as it stands at that moment, whether a protocol
 * class or Qt serves it.
 */
#include "platform/net/NetworkAccessManager.h"

#include "platform/net/URLProtocolReply.h"

namespace net {

NetworkAccessManager::NetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

void NetworkAccessManager::setProtocolClasses(const QList<URLProtocolClassPtr>& classes)
{
    m_classes = classes;
}

QNetworkReply* NetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                   QIODevice* outgoingData)
{
    // The manager is the reply's parent, so a reply nobody deleted goes when the manager does.
    if (URLProtocolClassPtr protocolClass = URLProtocol::classForRequest(request, m_classes))
        return new URLProtocolReply(protocolClass, op, request, this);
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

} // namespace net
