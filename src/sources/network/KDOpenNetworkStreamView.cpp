/*
 * Builds the address form and the screen that hosts it. The Open button, Return in the field, a
 * click on a history row and Return in the list all end in openAddress(), which parses the text,
 * updates the stored history and then calls the handler. Deleting by swipe or key goes through
 * deleteRows(), which changes m_history, stores it and rebuilds the rows. The controller creates
 * the form in loadView(), sizes it to its own view and gives it a closure for dismissal, so the
 * form knows nothing of its host.
 */
#include "sources/network/KDOpenNetworkStreamView.h"

#include "model/KNAnyURL.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Button.h"
#include "platform/ui/EscapeButton.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Symbols.h"
#include "sources/network/KDOpenNetworkStreamCommand.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int kMargin = 20;

const QString kOpenEnabledStyle =
    QStringLiteral("color: white; background: rgb(0, 122, 255); border-radius: 10px; font-size: 17px;");
const QString kOpenDisabledStyle =
    QStringLiteral("color: white; background: rgba(0, 122, 255, 127); border-radius: 10px; font-size: 17px;");

} // namespace

KDOpenNetworkStreamView::KDOpenNetworkStreamView(const QStringList& history, Handler handler,
                                                 std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , m_handler(std::move(handler))
    , m_dismiss(std::move(dismiss))
    , m_history(history)
{
    setAutoFillBackground(true);
    m_title = new QLabel(foundation::localized("Open Network Stream"), this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(15);
    m_title->setFont(titleFont);

    m_closeButton = new ui::Button(this);
    m_closeButton->setImage(ui::Symbols::image(QStringLiteral("xmark"), QColor(0, 122, 255), 18));
    m_closeButton->setAccessibleName(foundation::localized("Close"));
    connect(m_closeButton, &ui::Button::touchUpInside, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    // Escape closes the form as its close button does.
    ui::setEscapeButton(m_closeButton);

    m_urlField = new QLineEdit(this);
    m_urlField->setPlaceholderText(QStringLiteral("http://example.com/video.mp4"));
    m_urlField->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_urlField->setAccessibleName(foundation::localized("URL"));
    // setUrl() changes the text too, so this connection keeps the button right for addresses set
    // by code as well as typed ones.
    connect(m_urlField, &QLineEdit::textChanged, this, [this] { updateOpenButton(); });
    // Return in the field opens the address and is used up there: left to go
    // on to the form's parents, it would reach what the opening shows (the
    // alert for a bad address) and close it at once.
    m_urlField->installEventFilter(this);

    m_openButton = new QPushButton(foundation::localized("Open"), this);
    // In a dialog an auto-default button can be pressed by Return from another widget; here Return
    // is handled by eventFilter() instead.
    m_openButton->setAutoDefault(false);
    connect(m_openButton, &QPushButton::clicked, this, [this] { openAddress(url()); });

    m_historyHeader = new QLabel(foundation::localized("History"), this);
    m_historyList = new QListWidget(this);
    m_historyList->setIconSize(QSize(18, 18));
    m_historyList->installEventFilter(this);
    connect(m_historyList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openAddress(item->text()); });
    // The recognizer sits on the viewport because indexAt() expects viewport coordinates, which
    // differ from those of the list by its frame.
    auto* swipe = new ui::SwipeGestureRecognizer(m_historyList->viewport());
    swipe->setDirection(ui::SwipeGestureRecognizer::Left);
    swipe->addTarget([this](ui::GestureRecognizer* recognizer) {
        if (recognizer->state() != ui::GestureRecognizer::Recognized)
            return;
        const QPoint at = recognizer->locationInView(m_historyList->viewport()).toPoint();
        // Just the height of the swipe picks the row: in a viewport 500 wide, a swipe reported at
        // (20, 40) looks up (250, 40). Below the last row the index is invalid and nothing is
        // deleted.
        const QModelIndex index = m_historyList->indexAt(QPoint(m_historyList->viewport()->width() / 2, at.y()));
        if (index.isValid())
            deleteRows({index.row()});
    });

    reloadHistory();
    updateOpenButton();
}

QString KDOpenNetworkStreamView::url() const
{
    return m_urlField->text();
}

void KDOpenNetworkStreamView::setUrl(const QString& url)
{
    m_urlField->setText(url);
}

// Tests for emptiness alone. Whether the text makes an address is decided in openAddress(), so a
// malformed one can still be submitted and reaches the handler as null.
void KDOpenNetworkStreamView::updateOpenButton()
{
    const bool enabled = !url().isEmpty();
    m_openButton->setEnabled(enabled);
    m_openButton->setStyleSheet(enabled ? kOpenEnabledStyle : kOpenDisabledStyle);
}

// Rebuilds the rows from m_history, in the same order, so that a row number in the list is also an
// index into m_history; deleteRows() relies on this. clear() deletes the old items, and each new
// one is owned by the list it is constructed with. With no history the heading is hidden along
// with the list.
void KDOpenNetworkStreamView::reloadHistory()
{
    m_historyList->clear();
    const QIcon network(QPixmap::fromImage(ui::Symbols::image(QStringLiteral("network"), palette().text().color(), 18)));
    for (const QString& text : std::as_const(m_history))
        new QListWidgetItem(network, text, m_historyList);
    const bool shown = !m_history.isEmpty();
    m_historyHeader->setVisible(shown);
    m_historyList->setVisible(shown);
}

// A text that makes no address leaves the history alone, but the handler is still called, with
// null, so that it can report the failure. The handler comes last, when the history is already
// stored.
void KDOpenNetworkStreamView::openAddress(const QString& text)
{
    const std::shared_ptr<KNAnyURL> address = KNAnyURL::initWithString(text);
    if (address) {
        // A user name and password typed into the address are used for this
        // stream only: the history keeps the address without them.
        const QString entry = KDOpenNetworkStreamCommand::historyTextForAddress(text);
        QStringList history = KDOpenNetworkStreamCommand::history();
        // Removing before prepending moves a known address to the front instead of repeating it:
        // with B, A stored, opening A stores A, B. The comparison is on the exact text after the
        // user name and password are taken out.
        history.removeAll(entry);
        history.prepend(entry);
        KDOpenNetworkStreamCommand::setHistory(history);
    }
    if (m_handler)
        m_handler(address);
}

// Expects distinct row numbers: 1 given twice would remove row 1 and then the row that moved into
// its place. Numbers out of range are skipped.
void KDOpenNetworkStreamView::deleteRows(const QList<int>& rows)
{
    QList<int> sorted = rows;
    // Going from the highest row down keeps the remaining numbers valid. For rows 0 and 2 of A, B,
    // C this removes C, then A, and leaves B; going upwards, row 2 would no longer exist after A
    // was removed.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    for (int row : sorted) {
        if (row >= 0 && row < m_history.size())
            m_history.removeAt(row);
    }
    KDOpenNetworkStreamCommand::setHistory(m_history);
    reloadHistory();
    layoutSubviews();
}

// Handles keys for the field and the list before they do; returning true stops the event there,
// and everything else goes on to the base class.
bool KDOpenNetworkStreamView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_urlField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries KeypadModifier, so that flag is masked out before
        // the test. Return with Shift, Control or another modifier is left to the field.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // With an empty field the key is used up without opening anything, in line with the
            // disabled Open button.
            if (!url().isEmpty())
                openAddress(url());
            return true;
        }
    }
    if (watched == m_historyList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            // currentRow() is -1 when no row is current; the key is then used up without effect.
            if (m_historyList->currentRow() >= 0)
                deleteRows({m_historyList->currentRow()});
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (QListWidgetItem* item = m_historyList->currentItem())
                openAddress(item->text());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KDOpenNetworkStreamView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Stacks the parts from the top with fixed heights and gives the list what is left. At the
// preferred 540 x 520 the inner width is 500, the field starts at 70, the button at 124, the
// heading at 189 and the list at 215 with a height of 285. The max() calls keep sizes from going
// negative in a tiny window.
void KDOpenNetworkStreamView::layoutSubviews()
{
    const int w = width();
    const int inner = std::max(0, w - 2 * kMargin);
    m_closeButton->setGeometry(10, 10, 30, 30);
    m_title->setGeometry(50, 10, std::max(0, w - 100), 30);
    int y = 50 + kMargin;
    m_urlField->setGeometry(kMargin, y, inner, 34);
    y += 34 + kMargin;
    m_openButton->setGeometry(kMargin, y, inner, 45);
    y += 45 + kMargin;
    m_historyHeader->setGeometry(kMargin, y, inner, 22);
    y += 26;
    m_historyList->setGeometry(kMargin, y, inner, std::max(0, height() - y - kMargin));
}

KDOpenNetworkStreamViewController::KDOpenNetworkStreamViewController(const QStringList& history,
                                                                     KDOpenNetworkStreamView::Handler handler,
                                                                     QObject* parent)
    : ui::ViewController(parent)
    , m_history(history)
    , m_handler(std::move(handler))
{
    setPreferredContentSize(QSizeF(540, 520));
}

QWidget* KDOpenNetworkStreamViewController::loadView()
{
    QWidget* root = ui::ViewController::loadView();
    // The form holds this closure, so it captures a QPointer: should the controller be destroyed
    // first, the pointer reads null and the close button does nothing.
    QPointer<KDOpenNetworkStreamViewController> self(this);
    m_form = new KDOpenNetworkStreamView(m_history, m_handler, [self] {
        if (self)
            self->dismissViewControllerAnimated(true);
    }, root);
    return root;
}

void KDOpenNetworkStreamViewController::viewDidLayoutSubviews()
{
    // m_form is null until loadView() has run, and again once the form is deleted.
    if (m_form)
        m_form->setGeometry(view()->rect());
}

void KDOpenNetworkStreamViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    if (m_form)
        m_form->urlField()->setFocus();
}
