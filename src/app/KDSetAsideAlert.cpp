/*
 * Reports files and values that were set aside, in one alert per batch. A notification and a timer
 * started by the constructor both lead to showListed, which takes the pending entries, logs them
 * and shows the text from messageFor. That text passes its paths through shownPath, which shortens
 * them and lets them wrap.
 */
#include "app/KDSetAsideAlert.h"

#include "model/KNAlertUtils.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SetAsideFiles.h"

#include <QDir>
#include <QTimer>

QString KDSetAsideAlert::shownPath(const QString& path)
{
    // Both paths are cleaned first, so doubled or trailing slashes cannot defeat the prefix test.
    // The added slash keeps a sibling out: with home /data/app, /data/app/Library/a.plist becomes
    // Library/a.plist, while /data/app2/a.plist stays whole.
    const QString home = QDir::cleanPath(foundation::AppHome::path());
    QString text = QDir::cleanPath(path);
    if (!home.isEmpty() && text.startsWith(home + QLatin1Char('/')))
        text = text.mid(home.size() + 1);
    // The result is for display only: with the invisible characters in it, it no longer names the
    // file on disk.
    QString breakable;
    for (const QChar c : text) {
        breakable += c;
        if (c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-'))
            breakable += QChar(0x200B);
    }
    return breakable;
}

KDSetAsideAlert::KDSetAsideAlert()
{
    foundation::NotificationCenter::defaultCenter().addObserver(
        foundation::SetAsideFiles::setAsideNotification(), nullptr, [](const foundation::Notification&) { showListed(); },
        this);
    // Files set aside while the program started are told once the window is up.
    QTimer::singleShot(0, [] { showListed(); });
}

KDSetAsideAlert::~KDSetAsideAlert()
{
    // The handler is not tied to the object's lifetime by itself; left registered, it would go on
    // showing alerts after this object is gone.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

bool KDSetAsideAlert::showListed()
{
    const QList<foundation::SetAsideFiles::Entry> entries = foundation::SetAsideFiles::take();
    // Either trigger may find nothing listed, and then no empty alert appears.
    if (entries.isEmpty())
        return false;
    for (const auto& entry : entries) {
        // The log uses the raw paths, unshortened and without break marks.
        QString told = entry.file;
        if (!entry.what.isEmpty())
            told += " (" + entry.what + ")";
        told += entry.target.isEmpty() ? QStringLiteral(" was left where it is") : " was kept as " + entry.target;
        qWarning().noquote() << "[KDSetAsideAlert] told the user:" << told;
    }
    KNAlertUtils::showWarning(messageFor(entries));
    return true;
}

QString KDSetAsideAlert::messageFor(const QList<foundation::SetAsideFiles::Entry>& entries)
{
    using Kind = foundation::SetAsideFiles::Kind;
    QString text = foundation::localized("Vantroc could not read some of what it had saved. It goes on without it, "
                                         "and has kept what it could not read:");
    for (const auto& entry : entries) {
        QString line;
        // Moved concerns a whole file, so its line leaves out entry.what; the other kinds name the
        // value and then the file holding it.
        switch (entry.kind) {
        case Kind::Moved:
            line = foundation::localized("%1 (%2) was moved to %3")
                        .arg(shownPath(entry.file), entry.reason, shownPath(entry.target));
            break;
        case Kind::Copied:
            line = foundation::localized("%1 in %2 (%3): a copy was kept as %4")
                        .arg(entry.what, shownPath(entry.file), entry.reason, shownPath(entry.target));
            break;
        case Kind::KeptInFile:
            line = foundation::localized("%1 in %2 (%3): kept in that file as %4")
                        .arg(entry.what, shownPath(entry.file), entry.reason, shownPath(entry.target));
            break;
        case Kind::LeftInPlace:
            line = foundation::localized("%1 in %2 (%3): could not be copied and was left as it is")
                        .arg(entry.what, shownPath(entry.file), entry.reason);
            break;
        }
        // A line may begin with entry.what, which need not be capitalized: "passwords in ..."
        // becomes "Passwords in ...". The check matters because a kind matching no case, or an
        // empty translation, leaves no first character to change.
        if (!line.isEmpty())
            line[0] = line[0].toUpper();
        text += QStringLiteral("\n\n") + line;
    }
    return text;
}
