#pragma once

#include "platform/ui/ViewController.h"

#include <QList>

class QAbstractButton;
class QLabel;

namespace ui {

class Button;

// A stack of controllers; the last one is on top. Pushed controllers become
// child controllers. Its view shows a navigation bar (the top's title and,
// above the root, a back button that pops) and the top controller's view
// filling the rest. The back button takes Tab like every bar button, and
// Escape, BackSpace and Alt+Left that the screen leaves press it while it
// shows; at the root those keys go on to the screen around.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    static constexpr qreal NavigationBarHeight = 44;

    explicit NavigationController(ViewController* rootViewController = nullptr, QObject* parent = nullptr);

    QList<ViewController*> viewControllers() const;
    // Replaces the stack; controllers no longer on it are deleted later.
    void setViewControllers(const QList<ViewController*>& controllers);

    void pushViewController(ViewController* vc, bool animated = false);
    // Removes the top controller (never the last one left) and deletes it
    // later; returns it, or nullptr when nothing was removed.
    ViewController* popViewController(bool animated = false);

    ViewController* topViewController() const;
    // What is seen: a controller presented by this navigation controller or
    // by the top controller, else the top controller.
    ViewController* visibleViewController() const;

    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the current top controller in place of the one shown.
    void showTop(bool animated);
    void updateBar();

    QList<QPointer<ViewController>> m_stack;
    QPointer<ViewController> m_shown;
    QWidget* m_bar = nullptr;
    QLabel* m_titleLabel = nullptr;
    Button* m_back = nullptr;
    QPointer<QAbstractButton> m_shownRight;
    QPointer<QAbstractButton> m_shownLeft;
    bool m_barHidden = false;
};

} // namespace ui
