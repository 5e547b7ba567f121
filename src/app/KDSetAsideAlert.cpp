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
    const QString home = QDir::cleanPath(foundation::AppHome::path());
    QString text = QDir::cleanPath(path);
    if (!home.isEmpty() && text.startsWith(home + QLatin1Char('/')))
        text = text.mid(home.size() + 1);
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
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

bool KDSetAsideAlert::showListed()
{
    const QList<foundation::SetAsideFiles::Entry> entries = foundation::SetAsideFiles::take();
    if (entries.isEmpty())
        return false;
    QList<QString> files;
    QList<QString> targets;
    QList<QString> reasons;
    for (const auto& entry : entries) {
        files << entry.file;
        targets << entry.target;
        reasons << entry.reason;
        qWarning().noquote() << "[KDSetAsideAlert] told the user:" << entry.file << "was set aside as" << entry.target;
    }
    KNAlertUtils::showWarning(messageFor(files, targets, reasons));
    return true;
}

QString KDSetAsideAlert::messageFor(const QList<QString>& files, const QList<QString>& targets,
                                    const QList<QString>& reasons)
{
    QString text = files.size() == 1
        ? foundation::localized("Vantroc could not read a saved file and set it aside; what it held starts empty.")
        : foundation::localized("Vantroc could not read some saved files and set them aside; what they held starts empty.");
    for (qsizetype i = 0; i < files.size(); ++i) {
        text += QStringLiteral("\n\n")
            + foundation::localized("%1 (%2) was moved to %3")
                  .arg(shownPath(files.at(i)), reasons.value(i), shownPath(targets.value(i)));
    }
    return text;
}
