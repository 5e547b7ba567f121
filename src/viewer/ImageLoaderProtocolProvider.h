#pragma once

#include "platform/net/URLProtocol.h"

#include <QList>

#include <mutex>

// The extra URL-loading protocol classes that the image loader's network
// sessions use besides the default ones (smb pictures and thumbnails load
// through them).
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
