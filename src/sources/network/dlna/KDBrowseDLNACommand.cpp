/*
 * Two commands open a column for a media server: one lists a folder, the other lists what a typed
 * text finds. Each works in two steps: executeAndLoadWithMedia() calls its block once the column
 * may open, and controllerWithFrame() then builds the list over a new KDBrowseDLNALoader. The
 * folder command first checks the server, and if that fails it waits behind an alert for an
 * announcement, a timeout or Cancel. A UUID found by name on the way is stored in the command
 * before the block runs, so the loader made afterwards gets it.
 */
#include "sources/network/dlna/KDBrowseDLNACommand.h"

#include "access/dlna/KDDLNABrowser.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAlertUtils.h"
#include "model/KNAnalytics.h"
#include "model/KNUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "sources/network/dlna/KDBrowseDLNALoader.h"

#include <QLineEdit>
#include <QTimer>

namespace {

// Zero or less means that kServerWaitMs applies.
int serverWaitMs = 0;
constexpr int kServerWaitMs = 5000;

// Takes over the alert: when it cannot be shown it is deleted here, so callers keep only a
// QPointer to it, which then turns null.
bool present(ui::AlertController* alert)
{
    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(alert, true)) {
        delete alert;
        return false;
    }
    return true;
}

// Does nothing for a null alert or one that is no longer presented, so it can be called however
// the alert ended.
void dismiss(ui::AlertController* alert)
{
    if (alert && alert->presentingViewController())
        alert->dismissViewControllerAnimated(true);
}

} // namespace

KDBrowseDLNACommand::KDBrowseDLNACommand()
{
    setType(KDCommandTypeLoadAndOpen);
    setName(foundation::localized("Open"));
}

std::shared_ptr<KDBrowseDLNACommand> KDBrowseDLNACommand::commandWithServerName(const QString& serverName,
                                                                              const QString& serverUuid,
                                                                              const QString& folderUuid,
                                                                              const QString& fullPath)
{
    auto command = KDCommand::command<KDBrowseDLNACommand>();
    command->m_serverName = serverName;
    command->m_serverUuid = serverUuid;
    command->m_folderUuid = folderUuid;
    command->m_fullPath = fullPath;
    return command;
}

void KDBrowseDLNACommand::setServerWaitLimit(int milliseconds)
{
    serverWaitMs = milliseconds;
}

void KDBrowseDLNACommand::executeAndLoadWithMedia(const KDMediaInfoPtr&,
                                                  std::function<void(const QVariant& userInfo)> block)
{
    // The first check is silent; a failure starts the wait, and only the end of that wait may show
    // an error.
    if (!checkServerWithBlock(block, false))
        refreshWithBlock(block);
}

void KDBrowseDLNACommand::refreshWithBlock(const std::function<void(const QVariant&)>& block)
{
    // Shared by the Cancel action, the observer and the timer, whichever comes first. Its address
    // also serves as the observer's key.
    struct Wait {
        bool ended = false;
        QPointer<ui::AlertController> alert;
        std::unique_ptr<QTimer> timer;
    };
    auto wait = std::make_shared<Wait>();
    auto self = std::static_pointer_cast<KDBrowseDLNACommand>(shared_from_this());
    // Ends the wait once: stops listening and closes the alert.
    auto end = [wait, self] {
        // Only the first caller gets true, so a timeout that follows an announcement or Cancel
        // neither opens the list nor shows an error.
        if (wait->ended)
            return false;
        wait->ended = true;
        foundation::NotificationCenter::defaultCenter().removeObserver(wait.get());
        if (wait->timer) {
            wait->timer->stop();
            // This may run inside the timer's own timeout signal, so the timer is released and
            // deleted later instead of at once. Deleting it also drops the connected closure,
            // which holds both this state and the command; without that the two would keep each
            // other alive.
            wait->timer.release()->deleteLater();
        }
        dismiss(wait->alert);
        return true;
    };

    auto* alert = new ui::AlertController(
        foundation::localized("Server '%1' is not available").arg(m_serverName),
        foundation::localized("Refreshing servers list..."), ui::AlertController::StyleAlert);
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleCancel,
                                                       [end] { end(); }));
    wait->alert = alert;
    present(alert);

    // Registered before refresh() so that a server announced early in the search is not missed.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDDLNABrowser::serverAddedNotification(), nullptr,
        [self, end, block](const foundation::Notification&) {
            // The lookup goes by name even if the command came with a UUID, so a server that
            // returns under a new UUID is still found. An announcement of some other server leaves
            // the name unresolved and the wait goes on, because end() is not reached.
            const QString uuid = KDDLNABrowser::shared().uuidForServerWithName(self->m_serverName);
            if (uuid.isEmpty() || !end())
                return;
            self->m_serverUuid = uuid;
            self->checkServerWithBlock(block, false);
        },
        wait.get());
    KDDLNABrowser::shared().refresh();

    wait->timer = std::make_unique<QTimer>();
    wait->timer->setSingleShot(true);
    // The last check goes by the stored UUID if there is one, else by name, and this time a
    // failure is shown.
    QObject::connect(wait->timer.get(), &QTimer::timeout, [self, end, block] {
        if (end())
            self->checkServerWithBlock(block, true);
    });
    wait->timer->start(serverWaitMs > 0 ? serverWaitMs : kServerWaitMs);
}

// With a UUID only the online state counts and the name is not consulted; without one, a name that
// resolves is enough. The block runs before this returns true, and a null block still gives true.
bool KDBrowseDLNACommand::checkServerWithBlock(const std::function<void(const QVariant&)>& block, bool showError)
{
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    if (m_serverUuid.isEmpty()) {
        const QString uuid = browser.uuidForServerWithName(m_serverName);
        if (!uuid.isEmpty()) {
            m_serverUuid = uuid;
            if (block)
                block(QVariant());
            return true;
        }
    } else if (browser.isOnlineServerWithUUID(m_serverUuid)) {
        if (block)
            block(QVariant());
        return true;
    }
    if (showError)
        KNAlertUtils::showError(foundation::localized("Server not found"));
    return false;
}

QWidget* KDBrowseDLNACommand::controllerWithFrame(const QRectF& frame, const QVariant&)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_server"), QStringLiteral("dlna"));
    auto loader = KDBrowseDLNALoader::loaderWithServer(m_serverName, m_serverUuid, m_folderUuid, m_fullPath);
    loader->setChecksTitle(m_checksTitle);
    loader->setFixAliasOffered(m_fixAliasOffered);
    return new KDPlainCollectionViewHolder(frame, loader);
}

KDSearchDLNACommand::KDSearchDLNACommand()
{
    setType(KDCommandTypeLoadAndOpen);
    setName(foundation::localized("Search"));
}

std::shared_ptr<KDSearchDLNACommand> KDSearchDLNACommand::commandWithServerName(const QString& serverName,
                                                                              const QString& serverUuid)
{
    auto command = KDCommand::command<KDSearchDLNACommand>();
    command->m_serverName = serverName;
    command->m_serverUuid = serverUuid;
    return command;
}

void KDSearchDLNACommand::executeAndLoadWithMedia(const KDMediaInfoPtr&,
                                                  std::function<void(const QVariant& userInfo)> block)
{
    auto* alert = new ui::AlertController(foundation::localized("Search on server"), m_serverName,
                                          ui::AlertController::StyleAlert);
    auto self = std::static_pointer_cast<KDSearchDLNACommand>(shared_from_this());
    QPointer<ui::AlertController> guard(alert);
    // The return key goes straight to onSearch() with the prompt still open, which is why
    // onSearch() dismisses it.
    alert->addTextField([self](QLineEdit* field) {
        QObject::connect(field, &QLineEdit::returnPressed, field, [self, field] { self->onSearch(field->text()); });
    });
    alert->addAction(
        std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    alert->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized("Search"), ui::AlertAction::StyleDefault, [self, guard] {
            const QString text = guard && !guard->textFields().isEmpty() ? guard->textFields().first()->text()
                                                                          : QString();
            // Cleared first so that onSearch() does not dismiss the prompt itself when the button
            // was used.
            self->m_alert = nullptr;
            self->onSearch(text);
        }));
    m_alert = alert;
    m_callbackBlock = std::move(block);
    present(alert);
}

void KDSearchDLNACommand::onSearch(const QString& text)
{
    dismiss(m_alert);
    m_alert = nullptr;
    // Moved out before the call, so a second trigger for the same prompt finds no block and opens
    // nothing. The member is then set to null because a moved-from std::function has no specified
    // content.
    auto block = std::move(m_callbackBlock);
    m_callbackBlock = nullptr;
    if (!text.isEmpty() && block)
        block(QVariantMap {{QStringLiteral("SearchString"), text}});
}

QWidget* KDSearchDLNACommand::controllerWithFrame(const QRectF& frame, const QVariant& userInfo)
{
    // The text arrives through the map that onSearch() passed to the block. The search starts at
    // object "0", with no display path.
    const QString text = userInfo.toMap().value(QStringLiteral("SearchString")).toString();
    return new KDPlainCollectionViewHolder(
        frame, KDBrowseDLNALoader::loaderWithServer(m_serverName, m_serverUuid, QStringLiteral("0"), QString(), text));
}
