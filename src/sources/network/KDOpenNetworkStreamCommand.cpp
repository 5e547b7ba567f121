/*
 * Presents a form for entering a stream address, filled with the stored history, and plays the
 * address it returns. The history is a list of strings in the user defaults, read when the form
 * opens. A separate helper removes the login from an address while keeping the rest as typed.
 */
#include "sources/network/KDOpenNetworkStreamCommand.h"

#include "model/KNAnyURL.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "sources/network/KDOpenNetworkStreamView.h"

#include <QPointer>

KDOpenNetworkStreamCommand::KDOpenNetworkStreamCommand()
{
    setType(KDCommandTypeExecuteWithView);
    setName(foundation::localized("Play"));
}

std::shared_ptr<KDOpenNetworkStreamCommand> KDOpenNetworkStreamCommand::command()
{
    return std::make_shared<KDOpenNetworkStreamCommand>();
}

QString KDOpenNetworkStreamCommand::historyKey()
{
    return QStringLiteral("KDOpenNetworkStreamHistoryKey");
}

QStringList KDOpenNetworkStreamCommand::history()
{
    return foundation::UserDefaults::standardUserDefaults().stringArrayForKey(historyKey());
}

void KDOpenNetworkStreamCommand::setHistory(const QStringList& history)
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QVariant(QVariantList(history.cbegin(), history.cend())), historyKey());
    defaults.synchronize();
}

QString KDOpenNetworkStreamCommand::historyTextForAddress(const QString& text)
{
    QUrl url;
    QString parsed;
    if (!KNAnyURL::parseAddress(text, &url, &parsed) || url.userInfo().isEmpty())
        return text;
    // Cut "user[:password]@" out of the authority as typed, keeping the rest
    // of the text (its letter case and escapes) unchanged.
    const qsizetype authority = text.indexOf(QLatin1String("://"));
    if (authority >= 0) {
        const qsizetype start = authority + 3;
        qsizetype end = text.size();
        // The earliest of the three characters ends the authority, so an "@" in the path or query
        // is not taken for the end of a login.
        for (const QChar stop : {QChar('/'), QChar('?'), QChar('#')}) {
            const qsizetype at = text.indexOf(stop, start);
            if (at >= 0 && at < end)
                end = at;
        }
        // Searching backwards finds the last "@", so a password that contains one is cut out
        // whole.
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= start)
            return text.left(start) + text.mid(at + 1);
    }
    // Reached when the typed text has no "://" or no "@" in its authority; the result is rebuilt
    // from the parsed URL, so its spelling can differ from what was typed.
    return url.adjusted(QUrl::RemoveUserInfo).toString();
}

void KDOpenNetworkStreamCommand::executeWithMedia(const KDMediaInfoPtr&, QWidget*)
{
    ui::ViewController* top = KNUtils::topViewController();
    if (!top)
        return;
    // The callback is needed to construct the screen it must later dismiss, so it holds a shared
    // slot that is filled in right after construction. The QPointer turns null if the screen is
    // destroyed, and playback then starts directly.
    auto host = std::make_shared<QPointer<KDOpenNetworkStreamViewController>>();
    auto* screen = new KDOpenNetworkStreamViewController(history(), [host](const KNURLPtr& url) {
        if (KDOpenNetworkStreamViewController* hosting = *host) {
            // Playback starts from the completion of the dismissal, not alongside it.
            hosting->dismissViewControllerAnimated(false, [url] { KDVideoPlayerCommand::playRemoteVideo(url, {}); });
            return;
        }
        KDVideoPlayerCommand::playRemoteVideo(url, {});
    });
    *host = screen;
    screen->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    if (!top->presentViewController(screen, true))
        delete screen;
}
