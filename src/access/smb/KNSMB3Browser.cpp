#include "access/smb/KNSMB3Browser.h"

#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBSettings.h"
#include "platform/foundation/Dispatch.h"
#include "platform/smb/KNSambaContext.h"
#include "platform/smb/KNSMB2.h"
#include "platform/smb/SmbCancel.h"
#include "platform/smb/SmbClient.h"

#include <QDebug>

#include <cerrno>

namespace {

// The entry's address: the listed folder's address with the name appended as
// one path component, so that ";", "%", "#", "?" or a newline in a name stay
// inside that component.
QUrl childAddress(const QUrl& folder, const QString& name)
{
    QUrl child = folder;
    child.setUserInfo(QString());
    QString path = folder.path(QUrl::FullyDecoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    child.setPath(path + name, QUrl::DecodedMode);
    return child;
}

bool listWith(smb::Generation generation, const smb::Target& target, QList<smb::Context::Entry>* entries,
              const smb::Cancel* cancel)
{
    if (generation == smb::Generation::SMB2) {
        // A listing given up on ends its worker with the context, and with
        // it the connection to the server. The worker for the file opened
        // from the listing starts meanwhile.
        auto context = smb::Context::create(smb::Generation::SMB2, KNSMB2::timeLimitMs(), true);
        if (!context)
            return false;
        context->setCredentials(smb::Credentials::forTarget(target));
        return context->list(target, entries, cancel);
    }
    // Every SMB1 call goes through the one lock and its shared contexts.
    KNSambaContext& contexts = KNSambaContext::shared();
    contexts.lock();
    bool listed = false;
    if (smb::Context* context = contexts.setContext(KNSambaContext::removalSlot)) {
        context->setCredentials(smb::Credentials::forTarget(target));
        listed = context->list(target, entries, cancel);
    }
    if (listed)
        contexts.prepareContext(KNSambaContext::fileSlot);
    contexts.unlock();
    return listed;
}

} // namespace

bool KNSMB3Browser::list(const QUrl& url, const KNSMBCredentials& login, QList<KNSMB3ItemPtr>* items, int* error,
                         const smb::Cancel* cancel)
{
    if (error)
        *error = 0;
    smb::Target target;
    if (!smb::makeTarget(login.accessAddress(url), &target)) {
        if (error)
            *error = EINVAL;
        return false;
    }
    const QString server = KNSMB::serverKey(url);
    KNSMB& access = KNSMB::shared();
    const bool smb2First = access.isSMB2Host(server);
    QList<smb::Context::Entry> entries;
    bool listed = false;
    int failure = 0;
    const auto cancelled = [cancel] { return cancel && cancel->isCancelled(); };
    for (const bool smb2 : {smb2First, !smb2First}) {
        entries.clear();
        errno = 0;
        const bool attemptListed = listWith(smb2 ? smb::Generation::SMB2 : smb::Generation::SMB1, target, &entries, cancel);
        // errno is read before logging, which may change it.
        const int attempt = errno;
        qDebug().noquote() << QStringLiteral("[KNSMB][List] SMB %1 listing: %2").arg(smb2 ? 2 : 1).arg(int(attemptListed));
        if (attemptListed) {
            access.saveHost(server, smb2);
            listed = true;
            break;
        }
        // A server that refused the log-on in one generation may answer the
        // other one with a failed negotiation: the refusal is what counts.
        if (!failure || ((attempt == EACCES || attempt == EPERM) && failure != EACCES && failure != EPERM))
            failure = attempt;
        if (cancelled())
            break;
    }
    if (!listed && cancelled()) {
        // Given up on: says nothing about the server.
        qDebug().noquote() << "[KNSMB][List] cancelled:" << target.logText();
        if (error)
            *error = ECANCELED;
        errno = ECANCELED;
        return false;
    }
    if (!listed) {
        access.resetHost(server);
        qDebug().noquote() << "[KNSMB][List] failed:" << target.logText() << "errno" << failure;
        if (error)
            *error = failure;
        return false;
    }
    const bool shares = target.share.isEmpty();
    for (const smb::Context::Entry& entry : std::as_const(entries)) {
        if (!smb::isPlainEntryName(entry.name))
            continue;
        if (shares && entry.name.endsWith(u'$'))
            continue;
        items->append(std::make_shared<KNSMB3Item>(entry.name, childAddress(url, entry.name),
                                                   shares || entry.isFolder));
    }
    return true;
}

std::shared_ptr<KNSMB3Browser> KNSMB3Browser::initWithUrl(const QUrl& url, const QString& user,
                                                          const QString& password, Completion completion,
                                                          CompletionThread thread)
{
    if (!url.isValid() || url.scheme() != QLatin1String("smb") || url.host().isEmpty())
        return nullptr;
    // The SMB2 switch is read from the user defaults, which live on the main
    // thread: made here before the listing reads it on the pool.
    KNSMBSettings::shared();
    std::shared_ptr<KNSMB3Browser> browser(new KNSMB3Browser);
    browser->m_alive = std::make_shared<std::atomic<bool>>(true);
    browser->m_cancel = std::make_shared<smb::Cancel>();
    const KNSMBCredentials login = user.isEmpty() ? KNSMBCredentials{} : KNSMBCredentials{user, password};
    QUrl address = url;
    address.setUserInfo(QString());
    foundation::Dispatch::globalAsync([alive = browser->m_alive, cancel = browser->m_cancel, address, login,
                                       completion, thread] {
        QList<KNSMB3ItemPtr> items;
        int error = 0;
        const bool listed = list(address, login, &items, &error, cancel.get());
        if (thread == CompletionThread::Pool) {
            if (*alive && completion)
                completion(listed ? items : QList<KNSMB3ItemPtr>(), listed, listed ? 0 : error);
            return;
        }
        foundation::Dispatch::mainAsync([alive, items, listed, error, completion] {
            if (*alive && completion)
                completion(listed ? items : QList<KNSMB3ItemPtr>(), listed, listed ? 0 : error);
        });
    });
    return browser;
}

KNSMB3Browser::~KNSMB3Browser()
{
    if (m_alive)
        *m_alive = false;
    if (m_cancel)
        m_cancel->cancel();
}
