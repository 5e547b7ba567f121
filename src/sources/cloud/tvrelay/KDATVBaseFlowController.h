#pragma once

#include "sources/cloud/tvrelay/KDATVFlowController.h"
#include "platform/ui/NavigationController.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

// What the three television sign-in flows share. start() creates the peer
// client (browsing starts), and presents, modal in presentation, a
// navigation controller whose root is the television list; "Next" pushes the
// connection screen; once the television is connected the list is shown
// again and the service's sign-in runs in television mode. Its result goes,
// as the service's sign-in message, to that television; a sent message
// closes the flow, a refused one (the television left, its client is gone)
// shows "Could not send data to Apple TV" and the flow stays open. Screens
// and sign-ins refer to the flow weakly: a sign-in ending after the flow
// closed does nothing. The flow lives as long as its list screen holds it.
// Main thread only.
class KDATVBaseFlowController : public KDATVFlowController,
                                public std::enable_shared_from_this<KDATVBaseFlowController> {
public:
    ~KDATVBaseFlowController() override;

    void start(ui::ViewController* presenting);
    void dismiss() override;
    void showSendError() override;

    ui::ViewController* parentController() const { return m_parentController; }
    ui::NavigationController* navigationController() const { return m_navigationController; }
    std::shared_ptr<KNP2PClient> client() const { return m_client; }

    // The instruction format: "Please open %@ on your Apple TV and go to\n%@ -> %@ -> %@".
    static QString instructionFormat();

protected:
    KDATVBaseFlowController() = default;

    // The service's name in the instructions (localised).
    virtual QString serviceName() const = 0;
    // What a television-mode sign-in hands to the flow: the message to send,
    // or a cancel (Dropbox's "/cancel" redirect, which brings the list back).
    struct SignInResult {
        bool cancelled = false;
        QString message;
    };
    using SignInCompletion = std::function<void(const SignInResult& result)>;
    // Starts the service's sign-in in television mode, presented from
    // `presenting`; `done` may never be called (a failed sign-in).
    virtual void signIn(ui::ViewController* presenting, SignInCompletion done) = 0;

private:
    void peerChosen(const KNP2PRemotePeerPtr& peer);
    void peerConnected(const KNP2PRemotePeerPtr& peer);
    void signInFinished(const KNP2PRemotePeerPtr& peer, const SignInResult& result);
    void popToRoot(bool animated);

    QPointer<ui::ViewController> m_parentController;
    QPointer<ui::NavigationController> m_navigationController;
    std::shared_ptr<KNP2PClient> m_client;
};
