#pragma once

#include "platform/ui/ViewController.h"

// The root controller of an alert's own window. It keeps the status-bar
// preferences of the application window's root controller, so showing the
// alert window leaves them as they were.
class KNCustomViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit KNCustomViewController(QObject* parent = nullptr);

    int statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(int style) { m_statusBarStyle = style; }
    bool statusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden) { m_statusBarHidden = hidden; }

    int preferredStatusBarStyle() const override { return m_statusBarStyle; }
    bool prefersStatusBarHidden() const override { return m_statusBarHidden; }

private:
    int m_statusBarStyle = 0;
    bool m_statusBarHidden = false;
};
