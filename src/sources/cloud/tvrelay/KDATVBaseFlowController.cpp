/*
 * Runs a television sign-in from choosing the television to sending it the result. Control passes
 * through callbacks: the list screen leads to peerChosen(), the connection screen to
 * peerConnected(), and the service's signIn() to signInFinished(), which sends the message or
 * reports a failure. The screens own the flow through strong pointers, while the flow only watches
 * its controllers through QPointers and the callbacks hold it weakly, so closing the screens can
 * end it.
 */
#include "sources/cloud/tvrelay/KDATVBaseFlowController.h"

#include "model/KNAlertUtils.h"
#include "model/KNLogs.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "sources/cloud/tvrelay/KDATVAuthRemoteConnectionController.h"
#include "sources/cloud/tvrelay/KDATVAuthSelectTVController.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"
#include "sources/cloud/tvrelay/KNP2PUtils.h"

KDATVBaseFlowController::~KDATVBaseFlowController()
{
    KNLogs::log("[KDATVFlowController] deinit", KNLogLevel::Debug, QVariantList{});
}

QString KDATVBaseFlowController::instructionFormat()
{
    return foundation::localized("Please open %@ on your Apple\u00A0TV and go to\n%@ -> %@ -> %@");
}

void KDATVBaseFlowController::start(ui::ViewController* presenting)
{
    m_parentController = presenting;
    m_client = std::make_shared<KNP2PClient>();

    const QList<StringWithStyle> params = {
        {KNP2PUtils::displayName(), StringWithStyle::Style::italic},
        {foundation::localized("Servers"), StringWithStyle::Style::italic},
        {foundation::localized("Add"), StringWithStyle::Style::italic},
        {serviceName(), StringWithStyle::Style::italic},
    };
    std::weak_ptr<KDATVBaseFlowController> weak = weak_from_this();
    // shared_from_this() requires that a shared_ptr already owns the flow, so a flow has to be
    // created through its create() function before start() is called.
    auto* select = KDATVAuthSelectTVController::make(shared_from_this(), m_client, instructionFormat(), params,
                                                     [weak](const KNP2PRemotePeerPtr& peer) {
                                                         if (auto flow = weak.lock())
                                                             flow->peerChosen(peer);
                                                     });
    m_navigationController = new ui::NavigationController(select);
    m_navigationController->setModalInPresentation(true);
    m_navigationController->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    // Deleting the controller also releases the list screen's hold on the flow.
    if (!presenting || !presenting->presentViewController(m_navigationController, true))
        delete m_navigationController.data(); // nothing shows the flow: it ends here
}

void KDATVBaseFlowController::dismiss()
{
    // The pointer is null once the presenting screen has been destroyed, and then there is nothing
    // to dismiss.
    if (m_parentController)
        m_parentController->dismissViewControllerAnimated(true);
}

void KDATVBaseFlowController::peerChosen(const KNP2PRemotePeerPtr& peer)
{
    if (!m_navigationController || !peer)
        return;
    std::weak_ptr<KDATVBaseFlowController> weak = weak_from_this();
    auto* connection = new KDATVAuthRemoteConnectionController(shared_from_this(), peer,
                                                               [weak](const KNP2PRemotePeerPtr& connected) {
                                                                   if (auto flow = weak.lock())
                                                                       flow->peerConnected(connected);
                                                               });
    m_navigationController->pushViewController(connection, true);
}

void KDATVBaseFlowController::popToRoot(bool animated)
{
    if (!m_navigationController)
        return;
    // Relies on each pop shortening the list at once, also when animated; with three screens it
    // runs twice and leaves the list screen.
    while (m_navigationController->viewControllers().size() > 1)
        m_navigationController->popViewController(animated);
}

void KDATVBaseFlowController::peerConnected(const KNP2PRemotePeerPtr& peer)
{
    // Not animated, so that no transition is running in the navigation controller when the sign-in
    // page is presented from it.
    popToRoot(false);
    std::weak_ptr<KDATVBaseFlowController> weak = weak_from_this();
    // The callback keeps the peer alive until the sign-in ends, but not the flow.
    signIn(m_navigationController, [weak, peer](const SignInResult& result) {
        if (auto flow = weak.lock())
            flow->signInFinished(peer, result);
    });
}

void KDATVBaseFlowController::signInFinished(const KNP2PRemotePeerPtr& peer, const SignInResult& result)
{
    // Checked first, because a cancelled result carries no message to send.
    if (result.cancelled) {
        popToRoot(true);
        return;
    }
    // The peer leads back to its client; a null here means that nobody is left to send through,
    // which the user sees as a send error.
    KNP2PClient* client = peer ? peer->parent() : nullptr;
    if (!client) {
        showSendError();
        return;
    }
    if (!client->send(result.message, peer->peerID())) {
        showSendError();
        return;
    }
    if (ui::ViewController* top = KNUtils::topViewController())
        top->dismissViewControllerAnimated(true);
}

void KDATVBaseFlowController::showSendError()
{
    const QString message = foundation::localized("Could not send data to Apple TV");
    ui::ViewController* presented = m_navigationController ? m_navigationController->presentedViewController() : nullptr;
    if (!presented) {
        KNLogs::log("[KDATVFlowController] show error", KNLogLevel::Debug, QVariantList{});
        KNAlertUtils::showError(message);
        return;
    }
    KNLogs::log("[KDATVFlowController] dismiss and show error", KNLogLevel::Debug, QVariantList{});
    // The alert waits for the sign-in page to be gone, as it would otherwise compete with the
    // dismissal. The callback copies the message and does not use the flow, which may have ended
    // by then.
    presented->dismissViewControllerAnimated(true, [message] { KNAlertUtils::showError(message); });
}
