#pragma once

#include "model/KDAlertController.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// One button of an alert: its text, its style and what a tap does besides
// closing the alert.
class KNAlertAction {
public:
    enum Style { StyleDefault = 0, StyleCancel = 1, StyleDestructive = 2 };

    static std::shared_ptr<KNAlertAction> actionWithTitle(const QString& title, Style style,
                                                          std::function<void()> handler = {});

    QString title() const { return m_title; }
    Style style() const { return m_style; }
    // Empty for a button that only closes the alert.
    const std::function<void()>& handler() const { return m_handler; }

private:
    QString m_title;
    Style m_style = StyleDefault;
    std::function<void()> m_handler;
};

using KNAlertActionPtr = std::shared_ptr<KNAlertAction>;

// An alert or action sheet with buttons that shows itself above every other
// screen: show() presents it from the top-most controller of the main window,
// so it stacks over earlier alerts. Main thread only.
class KNAlertController : public KDAlertController {
    Q_OBJECT
public:
    enum Style { StyleActionSheet = 0, StyleAlert = 1 };

    // A new alert without a parent; show() hands it to the presenting
    // controller, which then owns it.
    static KNAlertController* alertControllerWithTitle(const QString& title, const QString& message,
                                                       Style preferredStyle);

    Style preferredStyle() const { return m_style; }

    void addAction(const KNAlertActionPtr& action);
    QList<KNAlertActionPtr> actions() const { return m_actions; }

    // Presents the alert from the top-most controller. Without a main window
    // (or when that controller cannot present it) the alert is dropped with a
    // log line, deleted later, and the answer is false.
    bool show();

    // What a tap on the button at `index` does: the alert closes, then the
    // action's handler runs. Out-of-range indices do nothing.
    void performAction(int index);

private:
    KNAlertController(const QString& title, const QString& message);

    Style m_style = StyleAlert;
    QList<KNAlertActionPtr> m_actions;
};
