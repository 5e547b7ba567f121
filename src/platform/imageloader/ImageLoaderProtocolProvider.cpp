/*
 * Keeps one process-wide list of protocol classes behind a mutex, so that setting it and taking a
 * copy of it may happen on different threads.
 */
#include "platform/imageloader/ImageLoaderProtocolProvider.h"

ImageLoaderProtocolProvider& ImageLoaderProtocolProvider::shared()
{
    static ImageLoaderProtocolProvider instance;
    return instance;
}

void ImageLoaderProtocolProvider::setProtocolClasses(const QList<net::URLProtocolClassPtr>& classes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_classes = classes;
}

QList<net::URLProtocolClassPtr> ImageLoaderProtocolProvider::protocolClasses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_classes;
}
