#pragma once

#include "platform/net/URLProtocol.h"

#include <QList>

#include <mutex>

// The extra URL-loading protocol classes that the image loader's network
// session uses besides the default ones (smb pictures load through them). The
// shared loader reads them once, when it makes its session on its first
// download; classes set later do not reach it.
class ImageLoaderProtocolProvider {
public:
    static ImageLoaderProtocolProvider& shared();

    void setProtocolClasses(const QList<net::URLProtocolClassPtr>& classes);
    QList<net::URLProtocolClassPtr> protocolClasses() const;

private:
    ImageLoaderProtocolProvider() = default;

    mutable std::mutex m_mutex;
    QList<net::URLProtocolClassPtr> m_classes;
};
