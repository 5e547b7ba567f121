#pragma once

#include "platform/ui/ViewController.h"
#include "sources/cloud/tvrelay/KDATVFlowController.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"

#include <functional>

class KDATVLoadingController;
class QAbstractButton;
namespace ui {
class Label;
}

// The second screen of a television sign-in: invites the chosen television
// each time it comes into view (unless it is connected already, which leads
// straight on) and waits. Once the link is encrypted it shows the pairing
// code under the instructions with a confirm button: the television shows
// the same code, and only the user's confirmation (with the television's
// acceptance) connects. A connection calls the completion once; a declined
// or timed-out invitation leaves the screen waiting. Main thread only.
class KDATVAuthRemoteConnectionController : public ui::ViewController {
    Q_OBJECT
public:
    using Completion = std::function<void(const KNP2PRemotePeerPtr& peer)>;

    KDATVAuthRemoteConnectionController(KDATVFlowControllerPtr flowController, KNP2PRemotePeerPtr remotePeer,
                                        Completion completion, QObject* parent = nullptr);
    ~KDATVAuthRemoteConnectionController() override;

    KDATVFlowControllerPtr flowController() const { return m_flowController; }
    KNP2PRemotePeerPtr remotePeer() const { return m_remotePeer; }
    KDATVLoadingController* loadingController() const { return m_loadingController; }
    // The code shown, empty while none; the button confirming it.
    QString shownPairingCode() const { return m_code; }
    ui::Label* pairingCodeLabel() const { return m_codeLabel; }
    QAbstractButton* confirmButton() const { return m_confirmButton; }

    void confirmPairingCode();

    void viewWillAppear(bool animated) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void showPairingCode(const QString& code);

    KDATVFlowControllerPtr m_flowController;
    KNP2PRemotePeerPtr m_remotePeer;
    Completion m_completion;
    KDATVLoadingController* m_loadingController = nullptr;
    QWidget* m_loadingContainer = nullptr;
    QWidget* m_codePanel = nullptr;
    ui::Label* m_codeTitle = nullptr;
    ui::Label* m_codeLabel = nullptr;
    QAbstractButton* m_confirmButton = nullptr;
    QString m_code;
};
