/*
 * Builds a support mail as a mailto: URL and opens it after the presented settings have been
 * dismissed. sendWithSubject() takes a reference to itself, computes the URL, starts the dismissal
 * and opens the URL in its completion; mailComposeControllerDidFinish() then drops the reference.
 * Whether mail can be sent is a separate question, answered by an installed check or by scanning
 * the desktop's association files, and sendWithSubject() does not ask it.
 */
#include "settings/KDSendEmailController.h"

#include "model/KNUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "settings/KDBundleInfo.h"
#include "settings/KDGeneralSettings.h"
#include "settings/KDURLOpener.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace {

KDSendEmailController::CanSendMailCheck& canSendMailCheck()
{
    static KDSendEmailController::CanSendMailCheck check;
    return check;
}

// Whether one of the desktop's MIME association files names an application
// for mailto: addresses (freedesktop.org "x-scheme-handler/mailto").
bool desktopHandlesMailto()
{
    // The order of the files has no effect on the answer, because the first handler found in any
    // of them ends the search.
    QStringList files;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files << dir + QStringLiteral("/mimeapps.list");
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        files << dir + QStringLiteral("/mimeapps.list") << dir + QStringLiteral("/defaults.list")
              << dir + QStringLiteral("/mimeinfo.cache");
    }
    const QString key = QStringLiteral("x-scheme-handler/mailto=");
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        // Entries under [Removed Associations] name programs that were detached from the scheme,
        // so they must not count; the next other section header switches counting back on.
        bool removedSection = false;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                removedSection = line == QLatin1String("[Removed Associations]");
                continue;
            }
            if (!removedSection && line.startsWith(key)) {
                const QString apps = line.mid(key.size()).trimmed();
                // The value is a semicolon-separated list: "mail.desktop;" counts, while an empty
                // value or a lone ";" names no program.
                if (!apps.isEmpty() && apps != QLatin1String(";"))
                    return true;
            }
        }
    }
    return false;
}

// The screen whose presentation holds `vc`: the controller itself, or the
// nearest container above it that was presented or presents something.
ui::ViewController* presentationHolder(ui::ViewController* vc)
{
    // Climbs while the controller takes no part in a presentation and still has a parent, so
    // without any presentation it ends at the root.
    while (vc && !vc->presentingViewController() && !vc->presentedViewController() && vc->parentViewController())
        vc = vc->parentViewController();
    return vc;
}

} // namespace

QString KDSendEmailController::supportAddressKey()
{
    return QStringLiteral("KDGeneralSettingsSupportEmailKey");
}

QString KDSendEmailController::supportAddress()
{
    KDGeneralSettings::shared(); // registers the general default settings
    return foundation::UserDefaults::standardUserDefaults().stringForKey(supportAddressKey()).trimmed();
}

bool KDSendEmailController::canSendMail()
{
    // An installed check wins outright; the files are read only without one, and anew at each
    // call.
    if (canSendMailCheck())
        return canSendMailCheck()();
    return desktopHandlesMailto();
}

void KDSendEmailController::setCanSendMailCheck(CanSendMailCheck check)
{
    canSendMailCheck() = std::move(check);
}

QString KDSendEmailController::mailSubject(const QString& subject)
{
    const std::optional<QString> name = KDBundleInfo::bundleName();
    if (!name)
        return subject;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the bundle name stays
    // text.
    return QStringLiteral("%1: %2").arg(*name, subject);
}

QUrl KDSendEmailController::mailURL(const QString& subject)
{
    const QString address = supportAddress();
    if (address.isEmpty())
        return QUrl();
    // Both parts are encoded whole, so neither can add fields of its own
    // ("?", "&", "=" or "#" inside them stay text).
    const QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(address, "@") + "?subject="
        + QUrl::toPercentEncoding(mailSubject(subject));
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void KDSendEmailController::sendWithSubject(const QString& subject)
{
    // Lets the caller drop its pointer at once. shared_from_this() requires that a shared_ptr
    // already owns the controller.
    me = shared_from_this();
    const QUrl url = mailURL(subject);
    ui::ViewController* top = KNUtils::topViewController();
    if (!top) {
        mailComposeControllerDidFinish();
        return;
    }
    // The lambda can capture a bare this because me keeps the controller alive until the
    // completion has run.
    presentationHolder(top)->dismissViewControllerAnimated(true, [this, url] {
        KDURLOpener::openURL(url);
        mailComposeControllerDidFinish();
    });
}

void KDSendEmailController::mailComposeControllerDidFinish()
{
    me.reset(); // may release this controller
}
