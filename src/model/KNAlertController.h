#pragma once

#include "model/KDAlertController.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace ui {
class Window;
}

// One button of an alert: its text, its style and what a tap does besides
// closing the alert.
class KNAlertAction : public ui::AlertAction {
public:
    using ui::AlertAction::AlertAction;

    static std::shared_ptr<KNAlertAction> actionWithTitle(const QString& title, Style style,
                                                          std::function<void()> handler = {});
};

using KNAlertActionPtr = std::shared_ptr<KNAlertAction>;

// An alert or action sheet with buttons that shows itself above every other
// screen: show() opens a window of its own one level above the application
// window and presents the alert there, so alerts raised in a row stack in
// their own windows. The window goes away once the alert has disappeared.
// Main thread only.
class KNAlertController : public KDAlertController {
    Q_OBJECT
public:
    // A new alert without a parent; show() hands it to its window's root
    // controller, which then owns it.
    static KNAlertController* alertControllerWithTitle(const QString& title, const QString& message,
                                                       Style preferredStyle);

    void addAction(const KNAlertActionPtr& action);
    // The alert's buttons that are KNAlertActions, in order.
    QList<KNAlertActionPtr> actions() const;

    // Shows the alert in a new window (see above). Without an application
    // window the alert is dropped with a log line, deleted later, and the
    // answer is false.
    bool show();

    // The window showing the alert while it is up; nullptr otherwise.
    ui::Window* alertWindow() const;

    // Once dismissed, the alert's window is hidden and released.
    void viewDidDisappear(bool animated) override;

private:
    KNAlertController(const QString& title, const QString& message, Style preferredStyle);

    QPointer<ui::Window> m_alertWindow;
};
