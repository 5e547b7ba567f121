/*
 * Shows a scrolling form that adds a server or edits an existing one; m_server being set means
 * editing. loadView creates the widgets without texts, viewDidLoad fills and connects them, and
 * viewDidLayoutSubviews places them, so these steps depend on that order. save() checks the host
 * and writes to the shared server list, then closes the popover. Cancel goes through dismiss(),
 * which closes the popover when editing but only steps back when adding.
 */
#include "sources/network/KDAddSMBFTPServerViewController.h"

#include "access/KDCustomServersList.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Button.h"
#include "platform/ui/EscapeButton.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <QEvent>
#include <QScrollBar>

namespace {

constexpr int kMargin = 15;
constexpr int kFieldHeight = 36;

// A note is small print of any length: it gets a line limit of 0 and grey text, and its height is
// measured during layout instead of being fixed.
ui::Label* label(QWidget* parent, const QString& text, qreal size, bool note)
{
    auto* label = new ui::Label(parent);
    label->setText(text);
    label->setFont(ui::Label::systemFont(size));
    if (note) {
        label->setNumberOfLines(0);
        label->setTextColor(QColor(142, 142, 147));
    }
    return label;
}

QLineEdit* field(QWidget* parent, const QString& placeholder)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    // Host names, user names and passwords must stay as typed, so the input method is asked not to
    // capitalise or predict.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    return field;
}

} // namespace

KDAddSMBFTPServerViewController::KDAddSMBFTPServerViewController(QObject* parent)
    : ui::ViewController(parent)
{
    setModalInPresentation(true);
}

QWidget* KDAddSMBFTPServerViewController::loadView()
{
    QWidget* root = ui::ViewController::loadView();
    m_scrollView = new QScrollArea(root);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The content keeps the size that viewDidLayoutSubviews gives it. If the scroll area resized
    // it, a form taller than the view could not rely on that height for scrolling.
    m_scrollView->setWidgetResizable(false);
    m_contentView = new QWidget;
    // The scroll area takes ownership of the content widget, which is why it is created without a
    // parent.
    m_scrollView->setWidget(m_contentView);
    m_hostLabel = label(m_contentView, QString(), 17, false);
    m_hostField = field(m_contentView, QString());
    m_hostNote = label(m_contentView, QString(), 13, true);
    m_userLabel = label(m_contentView, QString(), 17, false);
    m_userField = field(m_contentView, QString());
    m_passwordLabel = label(m_contentView, QString(), 17, false);
    m_passwordField = field(m_contentView, QString());
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_descriptionLabel = label(m_contentView, QString(), 17, false);
    m_descriptionField = field(m_contentView, QString());
    return root;
}

void KDAddSMBFTPServerViewController::viewDidLoad()
{
    // m_server has to be set before the view loads, as the title and the field contents are taken
    // from it only here.
    setTitle(m_server ? foundation::localized("Edit") : foundation::localized("Add"));
    if (m_server) {
        m_hostField->setText(m_server->host());
        m_userField->setText(m_server->user());
        m_passwordField->setText(m_server->password());
        m_descriptionField->setText(m_server->name());
    }
    m_cancelButton = ui::Button::barButton(foundation::localized("Cancel"), false);
    // Passing this as context drops the connection when the controller is destroyed, so the lambda
    // cannot run on a dead object.
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { dismiss(); });
    setLeftBarButton(m_cancelButton);
    ui::setEscapeButton(m_cancelButton);
    m_saveButton = ui::Button::barButton(foundation::localized("Save"), true);
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { save(); });
    setRightBarButton(m_saveButton);

    m_hostLabel->setText(foundation::localized("Host"));
    m_hostNote->setText(foundation::localized(
        "Note: you can use your server's IP address or DNS name (e.g. \"192.168.1.50\" or \"MYSERVER\")"));
    m_userLabel->setText(foundation::localized("User"));
    m_passwordLabel->setText(foundation::localized("Password"));
    m_descriptionLabel->setText(foundation::localized("Description"));
    // The host gets no such placeholder, because it is the one field save() insists on.
    const QString optional = foundation::localized("<optional>");
    m_userField->setPlaceholderText(optional);
    m_passwordField->setPlaceholderText(optional);
    m_descriptionField->setPlaceholderText(optional);

    // Return moves the focus down the form in the order of the fields: host, user, password,
    // description.
    connect(m_hostField, &QLineEdit::returnPressed, this, [this] { m_userField->setFocus(); });
    connect(m_userField, &QLineEdit::returnPressed, this, [this] { m_passwordField->setFocus(); });
    connect(m_passwordField, &QLineEdit::returnPressed, this, [this] { m_descriptionField->setFocus(); });
    // Ending the last field saves: Save is the form's default button.
    connect(m_descriptionField, &QLineEdit::returnPressed, this, [this] {
        // Going through click() runs the same handler as a press of the button, and Return does
        // nothing while Save is disabled.
        if (m_saveButton && m_saveButton->isEnabled())
            m_saveButton->click();
    });
    // The filter lets eventFilter() scroll a field into view when it gains focus.
    for (QLineEdit* edit : {m_hostField.data(), m_userField.data(), m_passwordField.data(), m_descriptionField.data()})
        edit->installEventFilter(this);
}

bool KDAddSMBFTPServerViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && m_scrollView) {
        // The user and password fields are shown together.
        if (watched == m_userField || watched == m_passwordField) {
            // The order matters when the view is too low for both fields: the last call wins, so
            // the user field is the one sure to be seen. The 10 keeps a small vertical gap around
            // the field.
            m_scrollView->ensureWidgetVisible(m_passwordField, 0, 10);
            m_scrollView->ensureWidgetVisible(m_userField, 0, 10);
        } else if (auto* widget = qobject_cast<QWidget*>(watched)) {
            m_scrollView->ensureWidgetVisible(widget, 0, 10);
        }
    }
    // The event is only observed here; the base class decides whether it goes on to the field.
    return ui::ViewController::eventFilter(watched, event);
}

// Stacks the rows from top to bottom with y as the running position. With a note 32 high, the host
// label sits at 15, the host field at 43, the note at 85 and the user label at 138, and the
// content ends up 378 high.
void KDAddSMBFTPServerViewController::viewDidLayoutSubviews()
{
    const QRect bounds = view()->rect();
    m_scrollView->setGeometry(bounds);
    // A view narrower than both margins gives width 0 instead of a negative one.
    const int width = qMax(0, bounds.width() - 2 * kMargin);
    int y = kMargin;
    // Each call places one widget and moves y past it plus a gap of 6, so the order of the calls
    // is the order on screen.
    const auto place = [&](QWidget* widget, int height) {
        widget->setGeometry(kMargin, y, width, height);
        y += height + 6;
    };
    place(m_hostLabel, 22);
    place(m_hostField, kFieldHeight);
    // The note wraps, so its height depends on the width; 10000 merely leaves the height
    // practically unlimited while measuring.
    place(m_hostNote, int(m_hostNote->sizeThatFits(QSizeF(width, 10000)).height()));
    y += kMargin;
    place(m_userLabel, 22);
    place(m_userField, kFieldHeight);
    place(m_passwordLabel, 22);
    place(m_passwordField, kFieldHeight);
    y += kMargin;
    place(m_descriptionLabel, 22);
    place(m_descriptionField, kFieldHeight);
    // The content is sized last, once y is known, with a margin left below the last field.
    m_contentView->resize(bounds.width(), y + kMargin);
}

void KDAddSMBFTPServerViewController::save()
{
    const QString host = m_hostField->text();
    // A host that is nothing but a scheme, slashes or spaces would close the
    // screen as if saved while the store keeps nothing.
    if (KDCustomServersList::fixHostString(host).trimmed().isEmpty()) {
        KNAlertUtils::showWarning(foundation::localized("Host field can't be empty"));
        // The form stays open with its contents, so the user can correct the host.
        return;
    }
    KDCustomServersList& store = KDCustomServersList::shared();
    // An edit goes by the server's UUID and does not pass a type; only a new server needs
    // m_serverType.
    if (m_server)
        store.updateServerWithUUID(m_server->uuid(), host, m_descriptionField->text(), m_userField->text(),
                                   m_passwordField->text());
    else
        store.addServerWithType(m_serverType, host, m_descriptionField->text(), m_userField->text(),
                                m_passwordField->text());
    // Saving closes the whole popover in both modes, including the list that led to this form.
    closePopover();
}

void KDAddSMBFTPServerViewController::dismiss()
{
    if (m_server) {
        closePopover();
        return;
    }
    // When adding, the form was pushed onto a navigation controller, so cancelling returns to the
    // screen before it and leaves the popover open.
    if (auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController()))
        navigation->popViewController(true);
}

void KDAddSMBFTPServerViewController::closePopover()
{
    // Inside a navigation controller it is the container that was presented, so the presenter is
    // looked up there; a form shown alone asks itself.
    ui::ViewController* container = parentViewController() ? parentViewController() : this;
    if (ui::ViewController* presenter = container->presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}
