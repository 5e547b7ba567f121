/*
 * Wraps the URL of a picked file and pairs each granted access with one release when the object is
 * destroyed. Start and stop go through a process-wide handler that can be swapped at run time and
 * is guarded by a mutex.
 */
#include "access/local/KDiDocumentURL.h"

#include <QFileInfo>
#include <QMutex>

namespace {

KDiDocumentURL::AccessHandler desktopHandler()
{
    KDiDocumentURL::AccessHandler handler;
    handler.start = [](const QUrl& url) { return url.isLocalFile() && QFileInfo(url.toLocalFile()).isReadable(); };
    handler.stop = [](const QUrl&) {};
    return handler;
}

QMutex& handlerMutex()
{
    static QMutex mutex;
    return mutex;
}

// Callers must hold handlerMutex() while they use the returned reference.
KDiDocumentURL::AccessHandler& currentHandler()
{
    static KDiDocumentURL::AccessHandler handler = desktopHandler();
    return handler;
}

KDiDocumentURL::AccessHandler handler()
{
    // Returns a copy, so the lock is released before start or stop runs and a callback may itself
    // call setAccessHandler.
    QMutexLocker lock(&handlerMutex());
    return currentHandler();
}

} // namespace

void KDiDocumentURL::setAccessHandler(AccessHandler h)
{
    QMutexLocker lock(&handlerMutex());
    // A handler with only one of the two functions set also falls back to the desktop one, so
    // neither call meets an empty function.
    currentHandler() = (h.start && h.stop) ? std::move(h) : desktopHandler();
}

KDiDocumentURL::KDiDocumentURL(const QUrl& url)
    : m_url(url)
    , m_string(url.toString(QUrl::FullyEncoded))
{
}

std::shared_ptr<KDiDocumentURL> KDiDocumentURL::initWithUrl(const QUrl& url)
{
    if (url.isEmpty())
        return nullptr;
    return std::shared_ptr<KDiDocumentURL>(new KDiDocumentURL(url));
}

std::shared_ptr<KDiDocumentURL> KDiDocumentURL::initWithString(const QString&)
{
    return nullptr;
}

KDiDocumentURL::~KDiDocumentURL()
{
    if (m_didStartAccessing)
        handler().stop(m_url);
}

void KDiDocumentURL::startAccessingSecurityScopedResource()
{
    if (m_didStartAccessing)
        return;
    m_didStartAccessing = handler().start(m_url);
}

void KDiDocumentURL::generateURLWithCompletion(URLCompletion completion)
{
    startAccessingSecurityScopedResource();
    if (completion)
        completion(m_url, QString());
}
