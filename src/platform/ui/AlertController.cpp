/*
 * Shows alerts and action sheets as a view controller whose view is a single widget that places
 * its labels, fields and buttons by hand. The controller holds the texts, actions, fields and
 * content; the view reads them through its pointer to the controller and makes its buttons from
 * them. A click, or a key that picks a button, ends in performAction(), which asks for the
 * dismissal and then runs the handler. While an alert is on screen, an application-wide event
 * filter sends it the keys pressed in other widgets. Values set before the view is loaded are
 * stored and picked up by loadView().
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/Device.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/PopoverPresentationController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ui {

namespace {

constexpr int kPadding = 16;
constexpr int kButtonHeight = 44;
constexpr int kFieldHeight = 30;
constexpr int kAlertWidth = 280;
constexpr int kSheetMaxWidth = 420;
constexpr int kPopoverWidth = 300;
const QColor kTint(0, 122, 255);
const QColor kDestructive(230, 40, 40);

// A flat button with a line above it; the text's colour tells its style.
class AlertButton : public QAbstractButton {
public:
    // Title and enabled state are read once, here. A later change of the action shows only when
    // refresh() makes new buttons, though performAction() checks the action's enabled state again.
    AlertButton(const AlertActionPtr& action, QWidget* parent)
        : QAbstractButton(parent)
        , m_action(action)
    {
        setText(action->title());
        setEnabled(action->isEnabled());
        setFocusPolicy(Qt::StrongFocus);
        followPointerForFocusRings();
    }

    AlertAction::Style actionStyle() const { return m_action->style(); }
    const AlertActionPtr& action() const { return m_action; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (isDown())
            p.fillRect(rect(), QColor(0, 0, 0, 25));
        p.fillRect(QRect(0, 0, width(), 1), QColor(0, 0, 0, 40));
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.1);
        f.setBold(m_action->style() == AlertAction::StyleCancel);
        p.setFont(f);
        QColor color = m_action->style() == AlertAction::StyleDestructive ? kDestructive : kTint;
        if (!isEnabled())
            color = QColor(160, 160, 160);
        p.setPen(color);
        p.drawText(rect(), Qt::AlignCenter, text());
        // Which button Return or Space presses.
        if (showsFocusRing(this))
            drawFocusRing(p, this, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // The alert's own setFocus() calls pass OtherFocusReason, so opening an alert does not
        // count as using the keyboard; moving with Tab does.
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            setKeyboardInUse(true);
        QAbstractButton::focusInEvent(event);
        update();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusOutEvent(event);
        update();
    }

private:
    AlertActionPtr m_action;
};

// The keyboard belongs to the alert on top while alerts are shown: a key
// pressed anywhere else in the application (a window that became active
// after the alert showed, a widget that took the focus back from under it)
// moves the focus into that alert and is handed to it there.
class AlertKeyboard : public QObject {
public:
    // The instance is never deleted, so an AlertController destroyed late in the program can still
    // call hidden() on it.
    static AlertKeyboard& shared()
    {
        static auto* keyboard = new AlertKeyboard;
        return *keyboard;
    }

    void shown(AlertController* alert)
    {
        // An alert shown again moves to the end of the list, which makes it the first one top()
        // looks at.
        m_alerts.removeAll(alert);
        m_alerts.append(alert);
        if (!m_installed && QCoreApplication::instance()) {
            QCoreApplication::instance()->installEventFilter(this);
            m_installed = true;
        }
    }

    void hidden(AlertController* alert) { m_alerts.removeAll(alert); }

    // The alert that takes the keys: the last shown one still on screen
    // with nothing presented over it.
    AlertController* top() const
    {
        // Newest first. A deleted alert leaves a null QPointer, which is passed over.
        for (auto it = m_alerts.crbegin(); it != m_alerts.crend(); ++it) {
            AlertController* alert = *it;
            if (alert && alert->isViewLoaded() && alert->view()->isVisible() && !alert->presentedViewController())
                return alert;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key press reaches the window object before the widget; only the widget's turn is
        // handled here. m_redirecting lets through the copy sent below, which passes this same
        // filter, also on its way up the parents.
        if (event->type() != QEvent::KeyPress || m_redirecting || !watched->isWidgetType())
            return false;
        AlertController* alert = top();
        if (!alert)
            return false;
        QWidget* view = alert->view();
        auto* widget = static_cast<QWidget*>(watched);
        // Keys already inside the alert take their normal way: first the focused widget, then its
        // parents up to the view.
        if (widget == view || view->isAncestorOf(widget))
            return false;
        QWidget* target = alert->keyboardTarget();
        target->setFocus(Qt::OtherFocusReason);
        auto* key = static_cast<QKeyEvent*>(event);
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       ushort(key->count()));
        m_redirecting = true;
        QCoreApplication::sendEvent(target, &copy);
        m_redirecting = false;
        // The original stops here, so the widget that had the focus does not act on a key the
        // alert has been given.
        return true;
    }

private:
    QList<QPointer<AlertController>> m_alerts;
    bool m_installed = false;
    bool m_redirecting = false;
};

} // namespace

// The alert's root view: a dark translucent backdrop (unless shown as a
// popover) with a white rounded panel holding the texts, fields, content and
// buttons.
class AlertView : public QWidget {
public:
    explicit AlertView(AlertController* alert)
        : m_alert(alert)
    {
        // Keys clicked on the panel stay with the alert; Tab goes round its
        // fields and buttons only.
        setFocusPolicy(Qt::ClickFocus);
        m_title = new QLabel(this);
        QFont titleFont = m_title->font();
        titleFont.setBold(true);
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
        m_title->setFont(titleFont);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setWordWrap(true);
        m_message = new QLabel(this);
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setWordWrap(true);
        // The panel places the texts: given a size now, a label shown later
        // is not first sized to its own liking (a costly search for the best
        // width of wrapped text).
        m_title->resize(0, 0);
        m_message->resize(0, 0);
        QPalette pal = m_message->palette();
        pal.setColor(QPalette::WindowText, QColor(40, 40, 40));
        m_message->setPalette(pal);
        m_title->setPalette(pal);
        update();
    }

    bool isPopover() const
    {
        // False until the alert is being presented, so a panel measured before that is treated as
        // an alert or sheet.
        return m_alert->isBeingPresented() && m_alert->presentationStyleForPresentation()
                                                  == ViewController::ModalPresentationStyle::Popover;
    }

    void refresh()
    {
        m_title->setText(m_alert->title());
        m_title->setVisible(!m_alert->title().isEmpty());
        setMessageText();
        // The keyboard on a button going away, or on the alert itself for
        // want of a button, goes to the default one of the new buttons.
        QWidget* focus = QApplication::focusWidget();
        const bool keyboardHere = isVisible() && focus
            && (focus == this || m_buttons.contains(qobject_cast<QAbstractButton*>(focus)));
        // The buttons are deleted at once, which takes the focus off them; that is why
        // keyboardHere is worked out before this line.
        qDeleteAll(m_buttons);
        m_buttons.clear();
        // Cancel-style buttons go last.
        for (int pass = 0; pass < 2; ++pass) {
            // Two passes over the same list keep the order of adding within each group. Actions
            // Cancel, Delete, Save, with Cancel of the cancel style, give the buttons Delete,
            // Save, Cancel.
            for (int i = 0; i < m_alert->m_actions.size(); ++i) {
                const AlertActionPtr& action = m_alert->m_actions.at(i);
                if ((action->style() == AlertAction::StyleCancel) != (pass == 1))
                    continue;
                auto* button = new AlertButton(action, this);
                // i is the position in m_actions, not among the buttons: in the example above, the
                // last button calls performAction(0). It stays right because addAction() only
                // appends.
                QObject::connect(button, &QAbstractButton::clicked, m_alert, [alert = m_alert, i] {
                    alert->performAction(i);
                });
                button->show();
                m_buttons.append(button);
            }
        }
        for (const auto& field : std::as_const(m_alert->m_textFields))
            if (field && field->parentWidget() != this) {
                // From here on the view is the field's parent and deletes it with itself.
                // setParent() hides a widget, so show() has to follow.
                field->setParent(this);
                field->show();
            }
        layoutPanel();
        if (QAbstractButton* button = keyboardHere ? defaultButton() : nullptr)
            button->setFocus(Qt::OtherFocusReason);
    }

    // A new message only: the buttons, fields and content stay as they are.
    void messageChanged()
    {
        setMessageText();
        layoutPanel();
    }

    // The panel's height for a panel `width` wide.
    int panelHeight(int width) const
    {
        // Must add up the same steps as layoutPanel(), or the buttons would end above or below the
        // panel's edge. Example: width 280, a title 20 high, a message 40 high and two buttons
        // give 16 + 20 + 6 + 40 + 16 + 88 = 186.
        int h = 0;
        const int inner = width - 2 * kPadding;
        bool texts = false;
        // isVisibleTo() and not isVisible(): the panel is also measured before the view is on
        // screen, when isVisible() is false for every child.
        if (m_title->isVisibleTo(this)) {
            h += kPadding + m_titleHeight.of(m_title, inner);
            texts = true;
        }
        if (m_message->isVisibleTo(this)) {
            h += (texts ? 6 : kPadding) + m_messageHeight.of(m_message, inner);
            texts = true;
        }
        // Deleted fields leave null entries; layoutPanel() skips them too. Two live fields take 8
        // + 2 * 36 = 80.
        const int fields = int(std::count_if(m_alert->m_textFields.cbegin(), m_alert->m_textFields.cend(),
                                             [](const QPointer<QLineEdit>& f) { return !f.isNull(); }));
        if (fields)
            h += kPadding / 2 + fields * (kFieldHeight + 6);
        h += contentHeight();
        if (texts || fields)
            h += kPadding;
        h += int(m_buttons.size()) * kButtonHeight;
        return std::max(h, kButtonHeight);
    }

    QRect panelFrame() const
    {
        const QRect bounds = rect();
        // A popover is the panel: it fills the view, whose size then comes from outside, with
        // preferredContentSize() as the wish.
        if (isPopover())
            return bounds;
        if (m_alert->preferredStyle() == AlertController::StyleAlert) {
            const int w = std::min(kAlertWidth, bounds.width());
            const int h = std::min(panelHeight(w), bounds.height());
            // center() rounds down on an even size, which the + 1 makes up for: in bounds 400 wide
            // the centre is 199, and a panel of 280 starts at 199 - 140 + 1 = 60, leaving 60 on
            // both sides.
            return QRect(bounds.center().x() - w / 2 + 1, bounds.center().y() - h / 2 + 1, w, h);
        }
        const int w = std::min(kSheetMaxWidth, bounds.width() - 16);
        const int h = std::min(panelHeight(w), bounds.height() - 16);
        // Leaves 8 below the sheet. bottom() is the last row inside the bounds, hence the + 1: at
        // height 600 a sheet of 200 starts at 599 - 8 - 200 + 1 = 392 and ends at 592.
        return QRect(bounds.center().x() - w / 2 + 1, bounds.bottom() - 8 - h + 1, w, h);
    }

    void layoutPanel()
    {
        // y walks down from the panel's top and each part moves it on by its own height. A change
        // of spacing here belongs in panelHeight() too.
        const QRect panel = panelFrame();
        const int inner = panel.width() - 2 * kPadding;
        int y = panel.top();
        bool texts = false;
        if (m_title->isVisibleTo(this)) {
            y += kPadding;
            const int h = m_titleHeight.of(m_title, inner);
            m_title->setGeometry(panel.left() + kPadding, y, inner, h);
            y += h;
            texts = true;
        }
        if (m_message->isVisibleTo(this)) {
            y += texts ? 6 : kPadding;
            const int h = m_messageHeight.of(m_message, inner);
            m_message->setGeometry(panel.left() + kPadding, y, inner, h);
            y += h;
            texts = true;
        }
        bool fields = false;
        for (const auto& field : std::as_const(m_alert->m_textFields)) {
            if (!field)
                continue;
            if (!fields)
                y += kPadding / 2;
            fields = true;
            field->setGeometry(panel.left() + kPadding, y, inner, kFieldHeight);
            y += kFieldHeight + 6;
        }
        if (ViewController* content = m_alert->contentViewController()) {
            QWidget* v = content->view();
            // The content's view moves in at the first layout after it was set; later layouts only
            // place it. It gets the panel's full width, without side padding.
            if (v->parentWidget() != this) {
                v->setParent(this);
                v->show();
            }
            v->setGeometry(panel.left(), y, panel.width(), contentHeight());
            y += contentHeight();
        }
        if (texts || fields)
            y += kPadding;
        for (QAbstractButton* button : std::as_const(m_buttons)) {
            button->setGeometry(panel.left(), y, panel.width(), kButtonHeight);
            y += kButtonHeight;
        }
        // The panel is painted from panelFrame(), so a new frame needs a repaint even if the view
        // itself kept its size.
        update();
    }

    QList<QAbstractButton*> buttons() const { return m_buttons; }

    // The button that takes the keyboard when the alert opens: an alert's
    // default button; a sheet's first button that deletes nothing.
    QAbstractButton* defaultButton() const
    {
        if (m_alert->preferredStyle() == AlertController::StyleAlert) {
            const int index = defaultActionIndex();
            if (index < 0)
                return nullptr;
            // The index counts in m_actions while the buttons have the cancel ones last, so the
            // button is found by its action and not by position.
            for (QAbstractButton* button : m_buttons)
                if (static_cast<AlertButton*>(button)->action() == m_alert->m_actions.at(index))
                    return button;
            return nullptr;
        }
        // With Delete (destructive) and Cancel this gives Cancel. Return then presses it as the
        // focused button, although defaultActionIndex() is -1 for sheets.
        for (QAbstractButton* button : m_buttons)
            if (button->isEnabled() && static_cast<AlertButton*>(button)->actionStyle() != AlertAction::StyleDestructive)
                return button;
        return nullptr;
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutPanel(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool popover = isPopover();
        if (!popover)
            p.fillRect(rect(), QColor(0, 0, 0, 110));
        QPainterPath path;
        path.addRoundedRect(QRectF(panelFrame()), popover ? 12 : 14, popover ? 12 : 14);
        p.fillPath(path, QColor(255, 255, 255, 245));
    }

    // Clicks on the backdrop go nowhere.
    void mousePressEvent(QMouseEvent*) override {}

    // The keyboard of the desktop: Return presses the focused button, else
    // the default button; Escape presses the cancel button, else closes the
    // alert without an action. Keys left unused go on to the screen below.
    void keyPressEvent(QKeyEvent* event) override
    {
        // Enter on the number pad carries KeypadModifier, so that one is allowed; Return with
        // Shift or Ctrl is left to the parents.
        if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            event->ignore();
            return;
        }
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With the focus in a text field the cast gives null, and Return goes on to the
            // default action.
            if (auto* focused = dynamic_cast<AlertButton*>(focusWidget()); focused && focused->isEnabled()) {
                event->accept();
                // click() ends in performAction(), which may dismiss the alert and runs the
                // caller's handler, so nothing here touches the view after it.
                focused->click();
                return;
            }
            if (const int index = defaultActionIndex(); index >= 0) {
                event->accept();
                m_alert->performAction(index);
                return;
            }
            break;
        case Qt::Key_Escape: {
            event->accept();
            const QList<AlertActionPtr>& actions = m_alert->m_actions;
            for (int i = 0; i < actions.size(); ++i) {
                // A disabled cancel action is passed over; with no other, the alert closes below
                // and no handler runs.
                if (actions.at(i)->style() == AlertAction::StyleCancel && actions.at(i)->isEnabled()) {
                    m_alert->performAction(i);
                    return;
                }
            }
            if (m_alert->isBeingPresented())
                m_alert->dismissViewControllerAnimated(true);
            return;
        }
        default:
            break;
        }
        event->ignore();
    }

private:
    // Wrapped text is laid out anew on every heightForWidth call, and the
    // panel asks for the same width more than once per layout and on every
    // paint: the last answer is kept while the label's text, font, resolution
    // and the width stay the same.
    struct TextHeight {
        QString text;
        QFont font;
        int dpi = 0;
        // No label is asked for a width of -1 in practice, so the first call measures.
        int width = -1;
        int height = 0;

        int of(const QLabel* label, int w)
        {
            // Only these four values are compared. Anything else that changes the height, such as
            // word wrap or margins, has to be set before the first measurement, as the constructor
            // does with word wrap.
            if (w != width || label->logicalDpiY() != dpi || label->text() != text || label->font() != font) {
                text = label->text();
                font = label->font();
                dpi = label->logicalDpiY();
                width = w;
                height = label->heightForWidth(w);
            }
            return height;
        }
    };

    void setMessageText()
    {
        m_message->setText(m_alert->message());
        // An empty message is hidden and not just blank, so that panelHeight() and layoutPanel()
        // leave out its spacing as well.
        m_message->setVisible(!m_alert->message().isEmpty());
    }

    // The button Return presses: the last enabled default-style action of an
    // alert (the confirming one, after any "Cancel" of that style), else its
    // cancel button (the lone "OK" of an error, the safe answer beside a
    // destructive one); action sheets have none.
    int defaultActionIndex() const
    {
        if (m_alert->preferredStyle() != AlertController::StyleAlert)
            return -1;
        const QList<AlertActionPtr>& actions = m_alert->m_actions;
        // Searched from the end: of two default-style actions No and Yes this gives Yes, index 1,
        // or No if Yes is disabled.
        for (int i = int(actions.size()) - 1; i >= 0; --i)
            if (actions.at(i)->style() == AlertAction::StyleDefault && actions.at(i)->isEnabled())
                return i;
        for (int i = 0; i < actions.size(); ++i)
            if (actions.at(i)->style() == AlertAction::StyleCancel && actions.at(i)->isEnabled())
                return i;
        return -1;
    }

    int contentHeight() const
    {
        ViewController* content = m_alert->contentViewController();
        if (!content)
            return 0;
        // A preferred height above 0 wins, cut to whole pixels (150.7 gives 150); else the view's
        // size hint counts, but at least 120.
        const QSizeF preferred = content->preferredContentSize();
        if (preferred.height() > 0)
            return int(preferred.height());
        return std::max(content->view()->sizeHint().height(), 120);
    }

    // Not owned. Layouts, paints and key presses read through it without a check, so the view can
    // be used only while the alert exists.
    AlertController* m_alert;
    QLabel* m_title;
    QLabel* m_message;
    // One cache per label, as each holds a single answer; mutable because panelHeight() is const.
    mutable TextHeight m_titleHeight;
    mutable TextHeight m_messageHeight;
    // In the order shown, cancel style last, which can differ from m_actions.
    QList<QAbstractButton*> m_buttons;
};

AlertController::AlertController(const QString& title, const QString& message, QObject* parent)
    : AlertController(title, message, StyleAlert, parent)
{
}

AlertController::AlertController(const QString& title, const QString& message, Style preferredStyle,
                                 QObject* parent)
    : ViewController(parent)
    , m_message(message)
    , m_style(preferredStyle)
{
    setTitle(title);
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    // A new title goes through the full refresh(), which makes new buttons; a new message takes
    // the lighter messageChanged().
    connect(this, &ViewController::titleChanged, this, [this] { rebuildButtons(); });
}

AlertController::~AlertController()
{
    AlertKeyboard::shared().hidden(this);
    // Fields never placed in the view are still ours.
    for (const auto& field : std::as_const(m_textFields))
        if (field && !field->parentWidget())
            delete field.data();
}

void AlertController::setMessage(const QString& message)
{
    const bool changed = message != m_message;
    m_message = message;
    if (changed && isViewLoaded())
        static_cast<AlertView*>(view())->messageChanged();
}

void AlertController::addAction(const AlertActionPtr& action)
{
    if (!action)
        return;
    m_actions.append(action);
    rebuildButtons();
}

void AlertController::addTextField(const std::function<void(QLineEdit*)>& configure)
{
    // Made without a parent: it belongs to this object until refresh() puts it in the view, and
    // the destructor deletes it if that never happened.
    auto* field = new QLineEdit;
    field->setMinimumHeight(kFieldHeight);
    if (configure)
        configure(field);
    m_textFields.append(field);
    rebuildButtons();
}

QList<QLineEdit*> AlertController::textFields() const
{
    // Fields deleted elsewhere are left out, so a position in this list is the order of adding
    // only while all of them exist.
    QList<QLineEdit*> list;
    for (const auto& field : m_textFields)
        if (field)
            list.append(field);
    return list;
}

void AlertController::setContentViewController(ViewController* vc)
{
    if (vc == m_content || vc == this)
        return;
    ViewController* old = m_content;
    // A controller without a parent is taken over; one that has a parent stays with it. The same
    // test on the old content below decides whether it is deleted. Null just removes the content.
    if (vc && !vc->parent())
        vc->setParent(this);
    m_content = vc;
    if (old) {
        // The old view is taken out only if it is still in ours; by now it may have been placed
        // elsewhere.
        if (old->isViewLoaded() && isViewLoaded() && old->view()->parentWidget() == view()) {
            old->view()->hide();
            old->view()->setParent(nullptr);
        }
        // deleteLater() and not delete, so that this can be called from code still running in the
        // old controller.
        if (old->parent() == this)
            old->deleteLater();
    }
    rebuildButtons();
}

void AlertController::performAction(int index)
{
    if (index < 0 || index >= m_actions.size() || !m_actions.at(index)->isEnabled())
        return;
    // Kept in a local: after the dismissal is asked for, neither m_actions nor another member is
    // read, so the handler may go as far as deleting the alert.
    const AlertActionPtr action = m_actions.at(index);
    if (isBeingPresented())
        dismissViewControllerAnimated(true);
    if (action->handler())
        action->handler()();
}

QSizeF AlertController::preferredContentSize() const
{
    const QSizeF preferred = ViewController::preferredContentSize();
    // isEmpty() is true if either side is 0 or less, so a size with only a width set is replaced
    // by the measured one.
    if (!preferred.isEmpty())
        return preferred;
    auto* self = const_cast<AlertController*>(this);
    auto* alertView = static_cast<AlertView*>(self->view());
    return QSizeF(kPopoverWidth, alertView->panelHeight(kPopoverWidth));
}

void AlertController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Done here and not in loadView(), since keyboardTarget() picks only widgets that are visible,
    // apart from the view itself.
    keyboardTarget()->setFocus(Qt::OtherFocusReason);
    AlertKeyboard::shared().shown(this);
}

void AlertController::viewDidDisappear(bool animated)
{
    AlertKeyboard::shared().hidden(this);
    ViewController::viewDidDisappear(animated);
}

QWidget* AlertController::keyboardTarget()
{
    auto* root = static_cast<AlertView*>(view());
    // The widget that last had the focus in the alert comes first, so redirected keys go on in the
    // field being typed in. After that come the first field, the default button and the view
    // itself, whose keyPressEvent() still handles Return and Escape.
    if (QWidget* focus = root->focusWidget(); focus && root->isAncestorOf(focus) && focus->isVisible())
        return focus;
    const QList<QLineEdit*> fields = textFields();
    if (!fields.isEmpty() && fields.first()->isVisible())
        return fields.first();
    if (QAbstractButton* button = root->defaultButton(); button && button->isVisible())
        return button;
    return root;
}

QWidget* AlertController::loadView()
{
    auto* v = new AlertView(this);
    // Takes in all that was added so far, as rebuildButtons() does nothing while no view is
    // loaded.
    v->refresh();
    return v;
}

ViewController::ModalPresentationStyle AlertController::presentationStyleForPresentation() const
{
    // A popover needs a source view to point at; a sheet without one, or on another kind of
    // device, covers the screen like an alert.
    if (m_style == StyleActionSheet && Device::userInterfaceIdiom() == Device::Idiom::Pad
        && const_cast<AlertController*>(this)->popoverPresentationController()->sourceView())
        return ModalPresentationStyle::Popover;
    return ModalPresentationStyle::OverFullScreen;
}

void AlertController::rebuildButtons()
{
    if (isViewLoaded())
        static_cast<AlertView*>(view())->refresh();
}

} // namespace ui
