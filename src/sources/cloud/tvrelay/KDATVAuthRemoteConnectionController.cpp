/*
 * Connects to an Apple TV peer and lets the user compare a pairing code. Each time the screen
 * appears it either reports a peer already in state 2 or installs its handlers and sends an
 * invitation. A code arriving from the peer opens a panel below the loading view; confirming it is
 * passed to the peer, whose success handler then runs the completion. The code on display is held
 * in `m_code`, which also decides the layout.
 */
#include "sources/cloud/tvrelay/KDATVAuthRemoteConnectionController.h"

#include "model/KDIconsManager.h"
#include "platform/foundation/Localization.h"
#include "platform/peer/PeerBrowser.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "sources/cloud/tvrelay/KDATVLoadingController.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"

#include <QPointer>

namespace {

// Must hold the whole panel: the button starts at 96 and is 44 high, so it ends at 140.
constexpr int kCodePanelHeight = 150;
const QColor kSystemBlue(0x00, 0x7A, 0xFF);

} // namespace

KDATVAuthRemoteConnectionController::KDATVAuthRemoteConnectionController(KDATVFlowControllerPtr flowController,
                                                                         KNP2PRemotePeerPtr remotePeer,
                                                                         Completion completion, QObject* parent)
    : ui::ViewController(parent)
    , m_flowController(std::move(flowController))
    , m_remotePeer(std::move(remotePeer))
    , m_completion(std::move(completion))
{
}

KDATVAuthRemoteConnectionController::~KDATVAuthRemoteConnectionController() = default;

QWidget* KDATVAuthRemoteConnectionController::loadView()
{
    auto* root = new QWidget;
    // A plain QWidget paints the palette's window colour only with this set.
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(0xF2, 0xF2, 0xF7));
    root->setPalette(palette);
    m_loadingContainer = new QWidget(root);
    m_codePanel = new QWidget(root);
    m_codeTitle = new ui::Label(m_codePanel);
    m_codeTitle->setFont(ui::Label::systemFont(15));
    m_codeTitle->setTextAlignment(Qt::AlignHCenter);
    m_codeTitle->setNumberOfLines(0);
    m_codeLabel = new ui::Label(m_codePanel);
    m_codeLabel->setFont(ui::Label::systemFont(34, false, true));
    m_codeLabel->setTextAlignment(Qt::AlignHCenter);
    auto* confirm = new ui::Button(m_codePanel);
    confirm->setFont(ui::Label::systemFont(17, false, true));
    confirm->setTintColor(kSystemBlue);
    m_confirmButton = confirm;
    return root;
}

void KDATVAuthRemoteConnectionController::viewDidLoad()
{
    setTitle(foundation::localized("Connecting"));
    m_loadingController = KDATVLoadingController::make(
        KDIconsManager::create(QStringLiteral("%ResourcesNamed%/Servers/AppleTV")),
        foundation::localized("Connecting..."), foundation::localized("Please allow access on your Apple TV"), {});
    embedChild(m_loadingController, m_loadingContainer);
    m_codeTitle->setText(foundation::localized("Check that your Apple TV shows the same code:"));
    // The cast holds because loadView() creates this member as a ui::Button.
    static_cast<ui::Button*>(m_confirmButton)->setTitle(foundation::localized("Confirm Code"));
    connect(m_confirmButton, &QAbstractButton::clicked, this, [this] { confirmPairingCode(); });
    // Comes last, as it fills the labels and sets the button state for a code the peer may already
    // have.
    showPairingCode(m_remotePeer ? m_remotePeer->pairingCode() : QString());
}

void KDATVAuthRemoteConnectionController::viewDidLayoutSubviews()
{
    const QRect bounds = view()->rect();
    // With a code and a height of 800 the panel starts at 650 and the loading view shrinks to fit.
    // Without one it starts at 800, just below the visible area, and the loading view takes the
    // full height.
    const int panelTop = m_code.isEmpty() ? bounds.height() : bounds.height() - kCodePanelHeight;
    m_loadingContainer->setGeometry(0, 0, bounds.width(), panelTop);
    m_codePanel->setGeometry(0, panelTop, bounds.width(), kCodePanelHeight);
    const int width = qMax(0, bounds.width() - 40);
    m_codeTitle->setGeometry(20, 0, width, 40);
    m_codeLabel->setGeometry(20, 44, width, 44);
    m_confirmButton->setGeometry((bounds.width() - 240) / 2, 96, 240, 44);
}

// An empty code hides the panel and disables the button. "123456" is shown as "123 456"; a code of
// another length is shown unchanged. `m_code` keeps the unspaced form, which confirmPairingCode()
// compares with the peer's.
void KDATVAuthRemoteConnectionController::showPairingCode(const QString& code)
{
    m_code = code;
    if (!isViewLoaded())
        return;
    // Shown in two groups of three digits, easier to compare at a glance.
    m_codeLabel->setText(code.size() == 6 ? code.left(3) + u' ' + code.mid(3) : code);
    m_codePanel->setVisible(!code.isEmpty());
    m_confirmButton->setEnabled(!code.isEmpty());
    // A new code moves the panel without any change of the view's size, so the layout is run by
    // hand.
    viewDidLayoutSubviews();
}

void KDATVAuthRemoteConnectionController::confirmPairingCode()
{
    // Only the code the user has actually seen can be confirmed: if the peer has meanwhile changed
    // to another one, the click does nothing.
    if (!m_remotePeer || m_code.isEmpty() || m_remotePeer->pairingCode() != m_code)
        return;
    // Blocks a second confirmation of the same code; showPairingCode() enables the button again
    // for the next one.
    m_confirmButton->setEnabled(false);
    m_remotePeer->confirmPairingCode();
}

void KDATVAuthRemoteConnectionController::viewWillAppear(bool /*animated*/)
{
    if (!m_remotePeer)
        return;
    // This peer needs no invitation, so the completion runs directly and no handlers are
    // installed.
    if (m_remotePeer->state() == 2) {
        if (m_completion)
            m_completion(m_remotePeer);
        return;
    }
    // The peer holds these handlers and may outlive the screen, so they check a guarded pointer
    // instead of using `this`.
    QPointer<KDATVAuthRemoteConnectionController> weak(this);
    m_remotePeer->setSuccessHandler([weak] {
        if (weak && weak->m_completion)
            weak->m_completion(weak->m_remotePeer);
    });
    m_remotePeer->setPairingCodeHandler([weak](const QString& code) {
        if (weak)
            weak->showPairingCode(code);
    });
    // Clears a code left from an earlier attempt. Handlers are set and the old code is cleared
    // before the invitation goes out, so that a code answering it is neither missed nor wiped.
    showPairingCode(QString());
    if (KNP2PClient* client = m_remotePeer->parent())
        client->browser()->invitePeer(m_remotePeer->peerID(), client->mcSession(), QByteArray(),
                                      KNP2PClient::kInvitationTimeout);
}
