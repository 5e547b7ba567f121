#pragma once

#include "platform/ui/ViewController.h"

#include <QMarginsF>

class KDHierarchyHolder;

// The main screen, from back to front: the shared background, a translucent
// strip under the top safe-area inset (invisible when that inset is 0), the
// column stack, and the shared toolbar at the bottom. Main thread only.
class KDMainViewController : public ui::ViewController {
    Q_OBJECT
public:
    // Orientation of the interface, for the side insets of the column stack.
    enum class InterfaceOrientation { Portrait, LandscapeLeft, LandscapeRight };

    explicit KDMainViewController(QObject* parent = nullptr);
    ~KDMainViewController() override;

    // The strip under the status bar and the column stack (null before the
    // view is loaded).
    QWidget* shadow() const { return m_shadow; }
    KDHierarchyHolder* holder() const { return m_holder; }

    // Goes back to the home column (the toolbar's Home button).
    Q_INVOKABLE void goHome();

    // Light content: the bar's text is drawn over a dark background.
    int preferredStatusBarStyle() const override { return 1; }
    bool prefersStatusBarHidden() const override { return false; }

    // Restarts the background's animation, lets the remote commands reach
    // the music player and lays the screen out again.
    void viewDidAppear(bool animated) override;

    // The window's safe-area insets: 0 on the desktop; tests set others.
    static QMarginsF safeAreaInsets();
    static void setSafeAreaInsets(const QMarginsF& insets);
    static InterfaceOrientation interfaceOrientation();
    static void setInterfaceOrientation(InterfaceOrientation orientation);

    // Places strip, stack and toolbar for the current size and insets.
    void layoutSubviews();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    QWidget* m_shadow = nullptr;
    KDHierarchyHolder* m_holder = nullptr;
};
