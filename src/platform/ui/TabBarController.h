#pragma once

#include "platform/ui/ViewController.h"

#include <QList>

namespace ui {

// A set of controllers of which one is selected. The controllers become
// child controllers; the selected one's view fills the tab bar controller's.
class TabBarController : public ViewController {
    Q_OBJECT
public:
    explicit TabBarController(QObject* parent = nullptr);

    QList<ViewController*> viewControllers() const;
    // Replaces the set; the first one is selected unless the selected one is
    // kept. Controllers no longer in the set are deleted later.
    void setViewControllers(const QList<ViewController*>& controllers);

    ViewController* selectedViewController() const { return m_selected; }
    // Selects a controller of the set; others are ignored.
    void setSelectedViewController(ViewController* vc);

    // Index of the selected controller, -1 with none.
    int selectedIndex() const;
    void setSelectedIndex(int index);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void select(ViewController* vc);
    void showSelected();

    QList<QPointer<ViewController>> m_controllers;
    QPointer<ViewController> m_selected;
    QPointer<ViewController> m_shown;
};

} // namespace ui
