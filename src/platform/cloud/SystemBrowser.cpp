/*
 * Opens pages through a replaceable function or the desktop, and keeps the hand-over function for
 * redirects. Both functions live in process-wide statics without a lock.
 */
#include "platform/cloud/SystemBrowser.h"

#include "platform/cloud/RestClient.h"

#include <QDebug>
#include <QDesktopServices>

namespace cloud {

namespace {

SystemBrowser::Opener& opener()
{
    static SystemBrowser::Opener value;
    return value;
}

SystemBrowser::HandOver& handOver()
{
    static SystemBrowser::HandOver value;
    return value;
}

} // namespace

bool SystemBrowser::openUrl(const QUrl& url)
{
    // An installed opener gets every URL, before the loopback rule is applied; that rule guards
    // only the desktop's browser.
    if (opener())
        return opener()(url);
    if (!RestClient::isAllowed(url)) {
        qWarning() << "[KNCloud] a page outside loopback is not opened in this process";
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void SystemBrowser::setOpener(Opener value)
{
    opener() = std::move(value);
}

SystemBrowser::HandOver SystemBrowser::redirectHandOver()
{
    return handOver();
}

void SystemBrowser::setRedirectHandOver(HandOver value)
{
    handOver() = std::move(value);
}

} // namespace cloud
