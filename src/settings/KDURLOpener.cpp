/*
 * Passes a valid address to the replacement opener when one is set, otherwise to QDesktopServices;
 * an invalid address returns false and reaches neither.
 */
#include "settings/KDURLOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

KDURLOpener::Opener& testOpener()
{
    static KDURLOpener::Opener opener;
    return opener;
}

} // namespace

bool KDURLOpener::openURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (testOpener())
        return testOpener()(url);
    return QDesktopServices::openUrl(url);
}

void KDURLOpener::setOpenerForTesting(Opener opener)
{
    testOpener() = std::move(opener);
}
