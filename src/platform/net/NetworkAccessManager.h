#pragma once

#include "platform/net/URLProtocol.h"

#include <QNetworkAccessManager>

namespace net {

// A network access manager that serves every request one of our URL-loading
// protocol classes takes (its own extra classes first, in their order, then
// the registered ones, newest first) through a URLProtocolReply; all other
// requests go to Qt's own handling.
class NetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit NetworkAccessManager(QObject* parent = nullptr);

    void setProtocolClasses(const QList<URLProtocolClassPtr>& classes);
    QList<URLProtocolClassPtr> protocolClasses() const { return m_classes; }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    QList<URLProtocolClassPtr> m_classes;
};

} // namespace net
