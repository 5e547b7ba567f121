/*
 * Finds a login for a discovered SMB host and opens the host's share list with it.
 * executeAndLoadWithMedia either answers at once from the login store or starts a chain of two
 * alerts, showLoginAlert and then saveInfoAlertWithText, which ends in callbackBlock. Both routes
 * give the caller's block the same kind of value, built by userInfo, and controllerWithFrame later
 * unpacks that value into a KDBrowseSMBCommand. The block is passed along through the alert
 * handlers, so it runs only if the user goes through to the end of the chain.
 */
#include "sources/network/smb/KDAuthenticateSMBCommand.h"

#include "access/smb/KNSMBLoginStore.h"
#include "model/KDAlertController.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"

#include <QDebug>
#include <QLineEdit>
#include <QVariantMap>

namespace {

// The user decides the kind of log-on: with an empty user the result is an invalid QVariant even
// if a password was given, so that password is dropped. A user without a password gives a map
// holding "User" alone.
QVariant userInfo(const QString& user, const QString& password)
{
    if (user.isEmpty())
        return QVariant();
    QVariantMap info{{QStringLiteral("User"), user}};
    if (!password.isEmpty())
        info.insert(QStringLiteral("Password"), password);
    return info;
}

// Takes over an alert that could not be shown: it is deleted here, so callers must not touch the
// pointer after this call. The handlers go with it, and the block they hold is then not called.
void present(ui::AlertController* alert)
{
    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(alert, true)) {
        qWarning("[KDAuthenticateSMBCommand] no screen to show the alert on");
        delete alert;
    }
}

} // namespace

KDAuthenticateSMBCommand::KDAuthenticateSMBCommand()
{
    setType(KDCommandTypeLoadAndOpen);
    setName(foundation::localized("Open"));
}

std::shared_ptr<KDAuthenticateSMBCommand> KDAuthenticateSMBCommand::commandWithName(const QString& name,
                                                                                   const QString& host,
                                                                                   bool changeCredentials)
{
    auto command = KDCommand::command<KDAuthenticateSMBCommand>();
    command->m_serverName = name;
    command->m_serverHost = host;
    command->m_changeCredentials = changeCredentials;
    // Replaces the name the constructor has set, so this must come after the command is made.
    command->setName(foundation::localized(changeCredentials ? "Change User / Password" : "Open"));
    return command;
}

QString KDAuthenticateSMBCommand::userForHost(const QString& host)
{
    return KNSMBLoginStore::userForHost(host);
}

QString KDAuthenticateSMBCommand::passwordForHost(const QString& host)
{
    return KNSMBLoginStore::passwordForHost(host);
}

QString KDAuthenticateSMBCommand::userKey(const QString& host)
{
    return KNSMBLoginStore::userKey(host);
}

QString KDAuthenticateSMBCommand::passwordKey(const QString& host)
{
    return KNSMBLoginStore::passwordKey(host);
}

QString KDAuthenticateSMBCommand::anonymousMarker()
{
    return KNSMBLoginStore::anonymousMarker();
}

void KDAuthenticateSMBCommand::executeAndLoadWithMedia(const KDMediaInfoPtr&,
                                                       std::function<void(const QVariant&)> block)
{
    const QString user = KNSMBLoginStore::storedUser(m_serverHost);
    const QString password = KNSMBLoginStore::storedPassword(m_serverHost);
    // A null user means that nothing is remembered for the host. With m_changeCredentials the
    // alert comes up even when a login is stored, and the stored values then fill its fields.
    if (m_changeCredentials || user.isNull()) {
        showLoginAlert(user, password, std::move(block));
        return;
    }
    if (!block)
        return;
    // The marker is a stored sign, not an account name, so it must not reach the server as a user.
    // It becomes the same invalid QVariant that an anonymous log-on from the alerts gives.
    if (user == anonymousMarker())
        block(QVariant());
    else
        block(userInfo(user, password));
}

void KDAuthenticateSMBCommand::showLoginAlert(const QString& user, const QString& password,
                                              std::function<void(const QVariant&)> block)
{
    auto* alert = new KDAlertController(foundation::localized("Connect to server"), m_serverName,
                                        ui::AlertController::StyleAlert);
    // Without this the user field would show the marker text, and pressing "Login" would send it
    // as a real name.
    const QString shownUser = user == anonymousMarker() ? QString() : user;
    alert->addTextField([shownUser](QLineEdit* field) {
        field->setPlaceholderText(foundation::localized("User"));
        field->setText(shownUser);
    });
    alert->addTextField([password](QLineEdit* field) {
        field->setPlaceholderText(foundation::localized("Password"));
        field->setText(password);
        field->setEchoMode(QLineEdit::Password);
    });
    // The handlers hold the command itself, so it stays alive while the alert waits for an answer.
    // shared_from_this needs a command that is already owned by a shared_ptr, as commandWithName
    // returns it.
    auto self = std::static_pointer_cast<KDAuthenticateSMBCommand>(shared_from_this());
    // The handler belongs to the alert and reads its text fields, so it watches the alert through
    // a guarded pointer instead of trusting a raw one. If the alert is already gone, both texts
    // stay empty and the log-on is anonymous.
    QPointer<KDAlertController> guard(alert);
    alert->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized("Login"), ui::AlertAction::StyleDefault, [self, guard, block] {
            QString typedUser, typedPassword;
            if (guard) {
                const auto fields = guard->textFields();
                // Fields are read by position: 0 is the user and 1 the password, in the order of
                // the addTextField calls above.
                if (fields.size() > 1) {
                    typedUser = fields.at(0)->text();
                    typedPassword = fields.at(1)->text();
                }
            }
            self->saveInfoAlertWithText(foundation::localized("Remember credential info?"),
                                        typedUser.isEmpty() ? QString() : typedUser,
                                        typedPassword.isEmpty() ? QString() : typedPassword, block);
        }));
    alert->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized("Anonymous Login"), ui::AlertAction::StyleDefault, [self, block] {
            // Null credentials stand for the anonymous log-on from here on; userInfo turns them
            // into an invalid QVariant.
            self->saveInfoAlertWithText(foundation::localized("Always login anonymously?"), QString(), QString(),
                                        block);
        }));
    // No handler here, so the block is not called and the command ends without opening a screen.
    alert->addAction(
        std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    present(alert);
}

void KDAuthenticateSMBCommand::saveInfoAlertWithText(const QString& text, const QString& user,
                                                     const QString& password,
                                                     std::function<void(const QVariant&)> block)
{
    const QString tip = foundation::localized(
        "Tip: If you want to change Username or Password in future use \"right-click\" on your server icon and "
        "select \"Change User / Password\"");
    auto* alert = new KDAlertController(text + QLatin1Char('\n'), tip + QLatin1Char('\n'),
                                        ui::AlertController::StyleAlert);
    auto self = std::static_pointer_cast<KDAuthenticateSMBCommand>(shared_from_this());
    // Both answers go on to open the host; they differ only in the save flag. The credentials are
    // copied into the handlers because the first alert's fields may no longer exist by then.
    alert->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized("No"), ui::AlertAction::StyleDefault,
        [self, block, user, password] { self->callbackBlock(block, user, password, false); }));
    alert->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized("Yes"), ui::AlertAction::StyleDefault,
        [self, block, user, password] { self->callbackBlock(block, user, password, true); }));
    present(alert);
}

void KDAuthenticateSMBCommand::callbackBlock(std::function<void(const QVariant&)> block, const QString& user,
                                             const QString& password, bool save)
{
    // Answering "No" also removes a login remembered earlier, so the next opening asks again. The
    // store is updated before the block runs, so code started by the block already sees the new
    // state.
    if (save)
        KNSMBLoginStore::remember(m_serverHost, user, password);
    else
        KNSMBLoginStore::forget(m_serverHost);
    if (block)
        block(userInfo(user, password));
}

QWidget* KDAuthenticateSMBCommand::controllerWithFrame(const QRectF& frame, const QVariant& userInfo)
{
    // An invalid QVariant converts to an empty map, so an anonymous log-on arrives here as two
    // null strings. The null folder asks for the share list.
    const QVariantMap info = userInfo.toMap();
    const QString user = info.value(QStringLiteral("User")).toString();
    const QString password = info.value(QStringLiteral("Password")).toString();
    return KDBrowseSMBCommand::commandWithHost(m_serverHost, QString(), user.isEmpty() ? QString() : user,
                                               password.isEmpty() ? QString() : password)
        ->controllerWithFrame(frame);
}
