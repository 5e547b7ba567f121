/*
 * Shows the televisions that the peer client reports, lets the user tick one and hands it to the
 * completion. Peer lists enter through remotePeersChanged(), which stores them, drops a tick whose
 * television has left and switches between the list and the loading view. Taps change only
 * m_selectedClient; the reload that follows redraws the ticks from it. The screen takes the
 * client's delegate slot when it appears and gives it up when it disappears or is destroyed.
 */
#include "sources/cloud/tvrelay/KDATVAuthSelectTVController.h"

#include "model/KDIconsManager.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Symbols.h"
#include "sources/cloud/tvrelay/KDATVLoadingController.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>

namespace {

const QString kCellIdentifier = QStringLiteral("Cell");
const QColor kSystemBlue(0x00, 0x7A, 0xFF);
const QColor kSystemBackground(Qt::white);
const QColor kLabelColor(Qt::black);
constexpr int kHeaderHeight = 125;
constexpr int kHeaderImageSize = 60;
constexpr int kNextButtonHeight = 50;
constexpr int kNextButtonWidth = 240;
constexpr int kBottomMargin = 20;

// The simple picture is for the rows; the other one serves the header and the loading view.
QImage appleTVImage(bool simple)
{
    return KDIconsManager::create(simple ? QStringLiteral("%ResourcesNamed%/Servers/AppleTVSimple")
                                         : QStringLiteral("%ResourcesNamed%/Servers/AppleTV"));
}

// The card behind a row: a rounded rectangle in the background colour with a
// soft shadow in the label colour, inset 15 points at the sides and 10 at
// the top and bottom.
class CardView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(15, 10, -15, -10);
        // Shadow: radius 3, opacity 0.2, no offset.
        for (int i = 3; i >= 1; --i) {
            QColor shadow = kLabelColor;
            // The three layers add up: the outermost ring gets one layer (about 0.07), the next
            // two (0.13) and the one at the card's edge three (0.19), so the shadow fades outwards
            // without a blur.
            shadow.setAlphaF(0.2 / 3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(card.adjusted(-i, -i, i, i), 10 + i, 10 + i);
        }
        // The pen is still off from the loop, so the card has no outline; its fill hides the
        // layers stacked beneath it.
        painter.setBrush(kSystemBackground);
        painter.drawRoundedRect(card, 10, 10);
    }
};

// A television's row: its card, the simple television image, its name in
// two lines at most and the tick circle; 30-point margins at both sides.
class PeerCell : public ui::TableViewCell {
public:
    PeerCell() : ui::TableViewCell(Style::Default, kCellIdentifier)
    {
        setBackgroundView(new CardView);
        setProperty("cardBuilt", true);
        textLabel()->setFont(ui::Label::systemFont(15));
        textLabel()->setNumberOfLines(2);
        auto* accessory = new ui::ImageView;
        accessory->setContentMode(ui::ImageView::ContentMode::Center);
        accessory->resize(30, 30);
        setAccessoryView(accessory);
    }

    // Sets the image for both states because cells are reused: a cell that last showed a ticked
    // row would otherwise keep its tick.
    void setTicked(bool ticked)
    {
        m_ticked = ticked;
        // The cast holds because the constructor installs an ImageView as the accessory; a
        // different accessory needs a change here too.
        auto* accessory = static_cast<ui::ImageView*>(accessoryView());
        accessory->setImage(ui::Symbols::image(ticked ? QStringLiteral("checkmark.circle.fill")
                                                      : QStringLiteral("circle"),
                                               kSystemBlue, 20));
    }
    bool isTicked() const { return m_ticked; }

    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override
    {
        // The base call comes first, since placeContent() moves the subviews relative to where the
        // base layout put them.
        ui::TableViewCell::applyLayoutAttributes(attributes);
        placeContent();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        ui::TableViewCell::resizeEvent(event);
        placeContent();
    }
    // The cards stand apart on their own: no separator line.
    void paintEvent(QPaintEvent*) override {}

private:
    // The standard layout with the 30-point margins in place of its own.
    void placeContent()
    {
        // The base layout's margin is 16, so everything moves in by 14: a label at x 16 and 288
        // wide ends up at x 30 and 260 wide. The shift is relative, so running it twice on one
        // base layout would move things by 28.
        constexpr int shift = 30 - 16;
        if (QWidget* accessory = accessoryView())
            accessory->move(accessory->x() - shift, accessory->y());
        if (imageView()->isVisible())
            imageView()->move(imageView()->x() + shift, imageView()->y());
        QRect label = textLabel()->geometry();
        textLabel()->setGeometry(label.adjusted(shift, 0, -shift, 0));
    }

    bool m_ticked = false;
};

} // namespace

KDATVAuthSelectTVController::KDATVAuthSelectTVController(QObject* parent) : ui::ViewController(parent) {}

KDATVAuthSelectTVController::~KDATVAuthSelectTVController()
{
    // The client is shared and can outlive this screen, so its pointer to the screen must go. The
    // comparison leaves a delegate that someone else has set since in place.
    if (m_p2pClient && m_p2pClient->delegate() == this)
        m_p2pClient->setDelegate(nullptr);
}

// Fills in every member before the view is loaded, because viewDidLoad() reads the text and its
// parameters. The screen is created without a parent, so the caller must pass it to an owner.
KDATVAuthSelectTVController* KDATVAuthSelectTVController::make(KDATVFlowControllerPtr flowController,
                                                               std::shared_ptr<KNP2PClient> client,
                                                               const QString& text,
                                                               const QList<StringWithStyle>& textParams,
                                                               Completion completion)
{
    auto* screen = new KDATVAuthSelectTVController;
    screen->m_flowController = std::move(flowController);
    screen->m_p2pClient = std::move(client);
    screen->m_text = text;
    screen->m_textParams = textParams;
    screen->m_completion = std::move(completion);
    return screen;
}

QWidget* KDATVAuthSelectTVController::loadView()
{
    // The scene: the table with its header, the content view for the loading
    // view over it, and the Next button at the bottom.
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("KDATVAuthSelectTVController"));
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(0xF2, 0xF2, 0xF7));
    root->setPalette(palette);
    m_headerView = new QWidget(root);
    m_tableView = new ui::TableView(ui::TableViewLayout::Style::Plain, root);
    // Created after the header and the table, so Qt stacks it above them. It covers the same area
    // and has to be hidden for the list to be seen.
    m_contentView = new QWidget(root);
    auto* next = new ui::Button(root);
    next->setFont(ui::Label::systemFont(17, false, true));
    next->setTintColor(kSystemBlue);
    m_nextButton = next;
    return root;
}

void KDATVAuthSelectTVController::viewDidLoad()
{
    setTitle(foundation::localized("Connecting"));
    setBackButtonTitle(foundation::localized("Back"));
    auto* cancelButton = new ui::Button(view());
    cancelButton->setTitle(foundation::localized("Cancel"));
    cancelButton->setFont(ui::Label::systemFont(17));
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    setLeftBarButton(cancelButton);

    m_tableView->registerCellClass(kCellIdentifier, [] { return new PeerCell; });
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);

    // The member is typed as QAbstractButton, which has no setTitle(); loadView() made it a
    // ui::Button, so the cast is valid.
    static_cast<ui::Button*>(m_nextButton)->setTitle(foundation::localized("Next"));
    connect(m_nextButton, &QAbstractButton::clicked, this, [this] { nextButtonClicked(); });
    m_nextButton->setEnabled(false);
    updateNextButton();

    m_loadingController = KDATVLoadingController::make(appleTVImage(false), foundation::localized("Looking for Apple TV..."),
                                                       m_text, m_textParams);
    embedChild(m_loadingController, m_contentView);

    auto* image = new ui::ImageView(m_headerView);
    // viewDidLayoutSubviews() finds the image and the label by these object names and uses the
    // results without a null check, so a name must change in both places.
    image->setObjectName(QStringLiteral("headerImage"));
    image->setContentMode(ui::ImageView::ContentMode::AspectFit);
    image->setImage(appleTVImage(false));
    auto* label = new ui::Label(foundation::localized("Select your Apple TV"), m_headerView);
    label->setObjectName(QStringLiteral("headerLabel"));
    label->setFont(ui::Label::systemFont(17, false, true)); // the headline style
    label->setTextAlignment(Qt::AlignHCenter);

    // Comes last because it touches the table, the header, the loading view and the button. It
    // applies a list that arrived before the view was loaded, or shows the loading view if there
    // is none. The argument is the member itself, and QList allows that self-assignment.
    remotePeersChanged(m_remoteClients);
}

void KDATVAuthSelectTVController::viewDidLayoutSubviews()
{
    const QRect bounds = view()->rect();
    // Laid out from the bottom up: in a view 600 high the button starts at 530, the list area is
    // 510 high and the table gets the 385 left below the header. The qMax calls keep very short
    // views from producing negative heights.
    const int buttonTop = bounds.height() - kBottomMargin - kNextButtonHeight;
    m_nextButton->setGeometry((bounds.width() - kNextButtonWidth) / 2, buttonTop, kNextButtonWidth, kNextButtonHeight);
    const int listHeight = qMax(0, buttonTop - kBottomMargin);
    m_contentView->setGeometry(0, 0, bounds.width(), listHeight);

    // The header: the label 20 points in from the sides with its bottom 10
    // above the header's, the image centred with its bottom 10 above the label.
    m_headerView->setGeometry(0, 0, bounds.width(), kHeaderHeight);
    auto* label = m_headerView->findChild<ui::Label*>(QStringLiteral("headerLabel"));
    auto* image = m_headerView->findChild<ui::ImageView*>(QStringLiteral("headerImage"));
    // The label grows upwards and pushes the image up with it: at a height of 20 the label starts
    // at 95 and the image at 25. From a height of 45 on, the image reaches the header's top edge.
    const int labelHeight = label->sizeThatFits(QSizeF(bounds.width() - 40, 0)).toSize().height();
    const int labelTop = kHeaderHeight - 10 - labelHeight;
    label->setGeometry(20, labelTop, qMax(0, bounds.width() - 40), labelHeight);
    image->setGeometry((bounds.width() - kHeaderImageSize) / 2, labelTop - 10 - kHeaderImageSize, kHeaderImageSize,
                       kHeaderImageSize);
    m_tableView->setGeometry(0, kHeaderHeight, bounds.width(), qMax(0, listHeight - kHeaderHeight));
}

void KDATVAuthSelectTVController::viewWillAppear(bool /*animated*/)
{
    if (!m_p2pClient)
        return;
    // Reads the client's present list directly, so televisions that came or went while another
    // screen was in front are accounted for without waiting for the next change.
    remotePeersChanged(m_p2pClient->clients());
    m_p2pClient->setDelegate(this);
}

void KDATVAuthSelectTVController::viewWillDisappear(bool /*animated*/)
{
    // Clears the slot only while it is still this screen's, so a delegate installed in the
    // meantime keeps getting its calls.
    if (m_p2pClient && m_p2pClient->delegate() == this)
        m_p2pClient->setDelegate(nullptr);
}

void KDATVAuthSelectTVController::remotePeersChanged(const QList<KNP2PRemotePeerPtr>& clients)
{
    m_remoteClients = clients;
    if (m_selectedClient) {
        // Compares the peers and not the pointers, so a television reported again as a new but
        // equal object keeps its tick. The selection then still holds the earlier object, and that
        // is the one "Next" hands on.
        const bool listed = std::any_of(m_remoteClients.cbegin(), m_remoteClients.cend(),
                                        [this](const KNP2PRemotePeerPtr& peer) { return *peer == *m_selectedClient; });
        if (!listed)
            m_selectedClient.reset();
    }
    // The widgets do not exist yet; the stored list is applied at the end of viewDidLoad().
    if (!isViewLoaded())
        return;
    const bool empty = m_remoteClients.isEmpty();
    m_tableView->setHidden(empty);
    m_headerView->setHidden(empty);
    m_contentView->setHidden(!empty);
    // Needed here as well as after a tap, because the selection may just have been dropped.
    updateNextButton();
    m_tableView->reloadData();
}

void KDATVAuthSelectTVController::updateNextButton()
{
    const bool enabled = static_cast<bool>(m_selectedClient);
    m_nextButton->setEnabled(enabled);
    ui::Animation::animateOpacity(m_nextButton, enabled ? 1.0 : 0.3, 0);
}

int KDATVAuthSelectTVController::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_remoteClients.size());
}

ui::TableViewCell* KDATVAuthSelectTVController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                      const ui::IndexPath& indexPath)
{
    auto* cell = static_cast<PeerCell*>(tableView->dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell)
        cell = new PeerCell;
    const KNP2PRemotePeerPtr& peer = m_remoteClients.at(indexPath.item);
    cell->imageView()->setImage(appleTVImage(true));
    cell->textLabel()->setText(peer->peerID().displayName());
    // The null check must come first: without a ticked television there is nothing to dereference.
    cell->setTicked(m_selectedClient && *peer == *m_selectedClient);
    return cell;
}

void KDATVAuthSelectTVController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    // Removes the table's own highlight, leaving the tick as the only mark of the selection.
    tableView->deselectRowAtIndexPath(indexPath, false);
    // A row number outside the current list is ignored instead of being used as an index.
    if (indexPath.item < 0 || indexPath.item >= m_remoteClients.size())
        return;
    const KNP2PRemotePeerPtr& tapped = m_remoteClients.at(indexPath.item);
    // At most one television is ticked: with A ticked, a tap on B moves the tick to B, and a
    // second tap on B clears it.
    if (m_selectedClient && *tapped == *m_selectedClient)
        m_selectedClient.reset();
    else
        m_selectedClient = tapped;
    updateNextButton();
    // Two rows can change at once, the old tick and the new one, so the whole table is redrawn.
    tableView->reloadData();
}

void KDATVAuthSelectTVController::nextButtonClicked()
{
    // The selection is kept after the hand-over, so a user who comes back finds the same
    // television ticked if it is still listed.
    if (m_selectedClient && m_completion)
        m_completion(m_selectedClient);
}

void KDATVAuthSelectTVController::cancel()
{
    if (m_flowController)
        m_flowController->dismiss();
}
