#pragma once

#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLineEdit;

namespace ui {

// One button of an alert: its text, its style and what a tap does besides
// closing the alert.
class AlertAction {
public:
    enum Style { StyleDefault = 0, StyleCancel = 1, StyleDestructive = 2 };

    AlertAction() = default;
    AlertAction(const QString& title, Style style, std::function<void()> handler = {})
        : m_title(title)
        , m_style(style)
        , m_handler(std::move(handler))
    {
    }
    virtual ~AlertAction() = default;

    QString title() const { return m_title; }
    Style style() const { return m_style; }
    // Empty for a button that only closes the alert.
    const std::function<void()>& handler() const { return m_handler; }

    // A disabled button cannot be chosen.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

protected:
    QString m_title;
    Style m_style = StyleDefault;
    std::function<void()> m_handler;
    bool m_enabled = true;
};

using AlertActionPtr = std::shared_ptr<AlertAction>;

// An alert (a centred box over a dark backdrop) or an action sheet (at the
// bottom of the window, or a popover beside its source on the pad idiom when
// its popover has a source view): a title, a message, text fields, optionally
// a content controller's view, and buttons. Cancel-style buttons come last;
// destructive ones are drawn red. Present it with presentViewController.
class AlertController : public ViewController {
    Q_OBJECT
public:
    enum Style { StyleActionSheet = 0, StyleAlert = 1 };

    explicit AlertController(const QString& title = QString(), const QString& message = QString(),
                             QObject* parent = nullptr);
    AlertController(const QString& title, const QString& message, Style preferredStyle, QObject* parent = nullptr);
    ~AlertController() override;

    QString message() const { return m_message; }
    void setMessage(const QString& message);

    Style preferredStyle() const { return m_style; }
    void setPreferredStyle(Style style) { m_style = style; }

    void addAction(const AlertActionPtr& action);
    QList<AlertActionPtr> actions() const { return m_actions; }

    // Adds a text field (alerts only), configured by `configure` right away.
    void addTextField(const std::function<void(QLineEdit*)>& configure = {});
    QList<QLineEdit*> textFields() const;

    ViewController* contentViewController() const { return m_content; }
    // A controller without a parent becomes a child of the alert; a previous
    // content controller owned by the alert is deleted later.
    void setContentViewController(ViewController* vc);

    // What a tap on the button of the action at `index` (of actions()) does:
    // the alert closes, then the action's handler runs. Out-of-range indices
    // and disabled actions do nothing.
    void performAction(int index);

    // Empty preferred sizes give the panel's own size.
    QSizeF preferredContentSize() const override;

    // Shown, the alert takes the keyboard: its first text field, else its
    // default button (a sheet's first button that deletes nothing), else the
    // alert itself. Return presses the focused button, else the default one;
    // Escape presses the cancel button; Tab goes round the fields and buttons
    // and never leaves the alert. Until it disappears, keys pressed anywhere
    // else in the application come to it. When it closes, the presentation
    // gives the keyboard back to the screen below.
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Where keys for the alert go: the widget of the alert holding the focus,
    // else its first text field, else its default button, else the alert's
    // view.
    QWidget* keyboardTarget();

protected:
    QWidget* loadView() override;
    ModalPresentationStyle presentationStyleForPresentation() const override;

private:
    friend class AlertView;
    void rebuildButtons();

    QString m_message;
    Style m_style = StyleAlert;
    QList<AlertActionPtr> m_actions;
    QList<QPointer<QLineEdit>> m_textFields;
    QPointer<ViewController> m_content;
};

} // namespace ui
