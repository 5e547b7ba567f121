/*
 * Gives cloud::SystemBrowser an opener that records each URL and, while following is on, fetches
 * it. fetch() follows redirects by calling itself from the finished handler, and the body of the
 * answer that ends the chain becomes lastPage(). Everything shares one State object without a
 * lock. Answers arrive through the event loop, so lastPage() is filled in after the opener has
 * returned.
 */
#include "support/ScriptedBrowser.h"

#include "platform/cloud/RestClient.h"
#include "platform/cloud/SystemBrowser.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

struct State {
    QList<QUrl> opened;
    bool follows = true;
    QByteArray lastPage;
    QNetworkAccessManager* manager = nullptr;
};

State& state()
{
    static State value;
    return value;
}

QNetworkAccessManager* manager()
{
    if (!state().manager) {
        state().manager = new QNetworkAccessManager(QCoreApplication::instance());
        // The 3xx answer has to reach fetch() itself, so that each hop passes its isAllowed()
        // check.
        state().manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Deleted while the application object exists (its network thread
        // closes kept TLS connections on the way out, which needs it).
        qAddPostRoutine([] {
            delete state().manager;
            state().manager = nullptr;
        });
    }
    return state().manager;
}

// redirectsLeft bounds the chain: from 2, two redirects are followed, and a third 3xx answer is
// kept as the page.
void fetch(const QUrl& url, int redirectsLeft)
{
    if (!cloud::RestClient::isAllowed(url) || url.scheme().isEmpty())
        return;
    QNetworkReply* reply = manager()->get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, redirectsLeft] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        if (status >= 300 && status < 400 && redirectsLeft > 0) {
            fetch(reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location"))), redirectsLeft - 1);
            return;
        }
        state().lastPage = body;
    });
}

} // namespace

void ScriptedBrowser::install()
{
    cloud::SystemBrowser::setOpener([](const QUrl& url) {
        state().opened.append(url);
        if (state().follows)
            fetch(url, 2);
        return true;
    });
}

QList<QUrl> ScriptedBrowser::openedUrls()
{
    return state().opened;
}

void ScriptedBrowser::setFollows(bool follows)
{
    state().follows = follows;
}

void ScriptedBrowser::reset()
{
    state().opened.clear();
    state().follows = true;
    state().lastPage.clear();
}

QByteArray ScriptedBrowser::lastPage()
{
    return state().lastPage;
}
