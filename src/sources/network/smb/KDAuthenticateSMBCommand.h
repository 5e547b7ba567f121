#pragma once

#include "browser/KDCommand.h"

#include <QString>

#include <functional>
#include <memory>

// Opens a discovered SMB host: with the credentials remembered for it in the
// keychain layer, or after a login alert that offers to remember what was
// typed; then the host's share list opens. The user information handed from
// the preparation to the screen is a map with "User" and, when there is one,
// "Password", or an invalid QVariant for an anonymous log-on. Cancel in the
// login alert opens nothing. Main thread.
//
// Keychain items: "[SMBAuto]<HOST>[User]" (the user, or "[Anonymous]" for a
// host always opened anonymously) and "[SMBAuto]<HOST>[Password]", with the
// host upper-cased.
class KDAuthenticateSMBCommand : public KDCommand {
public:
    KDAuthenticateSMBCommand(); // type 1

    // Named "Change User / Password" when `changeCredentials`, else "Open".
    static std::shared_ptr<KDAuthenticateSMBCommand> commandWithName(const QString& name, const QString& host,
                                                                     bool changeCredentials);

    QString serverName() const { return m_serverName; }
    QString serverHost() const { return m_serverHost; }
    bool changeCredentials() const { return m_changeCredentials; }

    void executeAndLoadWithMedia(const KDMediaInfoPtr& media, std::function<void(const QVariant&)> block) override;
    // The host's share list (KDBrowseSMBCommand::commandWithHost).
    QWidget* controllerWithFrame(const QRectF& frame, const QVariant& userInfo) override;
    using KDCommand::controllerWithFrame;

    // Asks whether to remember the credentials ("No" / "Yes").
    void saveInfoAlertWithText(const QString& text, const QString& user, const QString& password,
                               std::function<void(const QVariant&)> block);
    // Stores or forgets the host's credentials as `save` says, then calls the
    // block with the user information.
    void callbackBlock(std::function<void(const QVariant&)> block, const QString& user, const QString& password,
                       bool save);

    // The host's remembered login and its keychain items, as the headless
    // login store below the screens keeps them (KNSMBLoginStore).
    static QString userForHost(const QString& host);
    static QString passwordForHost(const QString& host);
    static QString userKey(const QString& host);     // "[SMBAuto]<HOST>[User]"
    static QString passwordKey(const QString& host); // "[SMBAuto]<HOST>[Password]"
    static QString anonymousMarker();                // "[Anonymous]"

private:
    void showLoginAlert(const QString& user, const QString& password, std::function<void(const QVariant&)> block);

    QString m_serverName;
    QString m_serverHost;
    bool m_changeCredentials = false;
};
