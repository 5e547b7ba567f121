/*
 * Holds back the closing of a window while failed saves are on record, and asks whether to try
 * again or to quit anyway. An event filter on the window catches the close, ask() shows the alert,
 * and either answer leads back to close(), which sends a new close event through the same filter.
 * That one passes when no failed saves are left or m_quitAnyway has been set. The helpers above
 * the class turn the list of failed saves into the wording shared by the alert and the log.
 */
#include "app/KDUnsavedQuitAlert.h"

#include "app/KDSetAsideAlert.h"
#include "model/KNAlertController.h"
#include "platform/foundation/Localization.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

using foundation::FailedSaves;

namespace {

QString named(FailedSaves::Kind kind)
{
    switch (kind) {
    case FailedSaves::Kind::Secrets:
        return foundation::localized("its passwords");
    case FailedSaves::Kind::MusicQueue:
        return foundation::localized("the music queue");
    case FailedSaves::Kind::Settings:
        break;
    }
    // Settings and any kind not listed above end here, so the result is never empty.
    return foundation::localized("its settings");
}

// "its settings, its passwords and the music queue"; each named once, in that order.
QString whatIsUnsaved(const QList<FailedSaves::Entry>& unsaved)
{
    QStringList names;
    // The outer loop fixes the order and the break drops repeats: entries for the music queue,
    // settings and settings again give "its settings and the music queue".
    for (const FailedSaves::Kind kind :
         {FailedSaves::Kind::Settings, FailedSaves::Kind::Secrets, FailedSaves::Kind::MusicQueue}) {
        for (const FailedSaves::Entry& entry : unsaved) {
            if (entry.kind == kind) {
                names << named(kind);
                break;
            }
        }
    }
    if (names.size() < 2)
        return names.value(0);
    const QString last = names.takeLast();
    return foundation::localized("%1 and %2").arg(names.join(QStringLiteral(", ")), last);
}

// Each cause once: the system's reason, or for a file that cannot be read, which and why.
QString whyUnsaved(const QList<FailedSaves::Entry>& unsaved)
{
    QStringList reasons;
    for (const FailedSaves::Entry& entry : unsaved) {
        const QString reason = entry.unread ? foundation::localized("%1 cannot be read: %2")
                                                  .arg(KDSetAsideAlert::shownPath(entry.file), entry.reason)
                                            : entry.reason;
        // Compared as finished text: two files failing with the same reason give one entry, while
        // two unreadable files stay apart because the file is part of the text.
        if (!reasons.contains(reason))
            reasons << reason;
    }
    return reasons.join(QStringLiteral("; "));
}

} // namespace

KDUnsavedQuitAlert::KDUnsavedQuitAlert(QWidget* window)
    : m_window(window)
{
    if (window)
        window->installEventFilter(this);
}

KDUnsavedQuitAlert::~KDUnsavedQuitAlert()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

QString KDUnsavedQuitAlert::messageFor(const QList<FailedSaves::Entry>& unsaved)
{
    // Both values go in with a single arg() call. Chained calls would also replace a "%2" that
    // happened to occur in a file name or a reason.
    return foundation::localized(
               "Vantroc has not saved %1 (%2). If you quit now, what was changed since the last save is lost.")
        .arg(whatIsUnsaved(unsaved), whyUnsaved(unsaved));
}

void KDUnsavedQuitAlert::logUnsavedAtQuit()
{
    const QList<FailedSaves::Entry> unsaved = FailedSaves::listed();
    if (unsaved.isEmpty())
        return;
    QStringList files;
    // Unlike the alert, the log names each file with its own reason, repeats included.
    for (const FailedSaves::Entry& entry : unsaved)
        files << entry.file + QStringLiteral(" (") + entry.reason + QLatin1Char(')');
    qWarning().noquote() << "[KDUnsavedQuitAlert] quitting without saving" << whatIsUnsaved(unsaved) + ":"
                         << files.join(QStringLiteral(", "));
}

bool KDUnsavedQuitAlert::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::Close || m_quitAnyway || FailedSaves::count() == 0)
        return QObject::eventFilter(watched, event);
    // Both steps are needed: the ignored event tells Qt that the window stays open, and returning
    // true keeps the event from the window's own handler, which could accept it again.
    event->ignore();
    // Escape closes the warning without an answer: the next close asks again.
    if (!m_alert || !m_alert->alertWindow())
        ask();
    return true;
}

void KDUnsavedQuitAlert::ask()
{
    const QString message = messageFor(FailedSaves::listed());
    // Zero-width spaces are removed from a copy for the log; the alert shows the message with
    // them.
    qWarning().noquote() << "[KDUnsavedQuitAlert]" << QString(message).remove(QChar(0x200B));
    KNAlertController* alert = KNAlertController::alertControllerWithTitle(foundation::localized("Warning"), message,
                                                                           KNAlertController::StyleAlert);
    // The answer is acted on once the alert has gone, never from inside its button.
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Try Again"), KNAlertAction::StyleDefault,
                                                    [this] { QTimer::singleShot(0, this, [this] { tryAgain(); }); }));
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Quit Anyway"),
                                                    KNAlertAction::StyleDestructive, [this] {
                                                        // The timer is tied to this object, so the call is
                                                        // dropped if the object is destroyed before it
                                                        // fires.
                                                        QTimer::singleShot(0, this, [this] {
                                                            // Must be set before close(), whose event comes
                                                            // straight back to eventFilter() and would otherwise
                                                            // bring up the warning again.
                                                            m_quitAnyway = true;
                                                            close();
                                                        });
                                                    }));
    // Remembered only if it was really shown; otherwise the next close event would find no alert
    // window and ask again.
    if (alert->show())
        m_alert = alert;
}

void KDUnsavedQuitAlert::tryAgain()
{
    // The count is read right after the retry. If something still fails, ask() builds a new
    // message from the current list, so what has been saved meanwhile is no longer named.
    FailedSaves::retryAll();
    if (FailedSaves::count() == 0)
        close();
    else
        ask();
}

// As the window manager's close button does.
void KDUnsavedQuitAlert::close()
{
    // The window has no handle until its native window is created; without one this does nothing.
    if (QWindow* handle = m_window ? m_window->windowHandle() : nullptr)
        handle->close();
}
