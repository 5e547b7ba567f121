#pragma once

#include "platform/ui/ViewController.h"

#include <QColor>
#include <QObject>
#include <QPointer>

class QWidget;

namespace ui {

// A window showing one root controller in its widget().
//
// The application's window (Application::setKeyWindow) is a top-level widget,
// 1024 x 768 by default. Every other window, once shown, is an overlay filling
// the application window's widget, stacked above it by level and then by
// creation order, so one grab() of that widget renders everything. Windows
// register with Application for their lifetime. Main thread only.
class Window : public QObject {
    Q_OBJECT
public:
    static constexpr qreal LevelNormal = 0;
    static constexpr qreal LevelAlert = 2000;

    explicit Window(QObject* parent = nullptr);
    ~Window() override;

    ViewController* rootViewController() const { return m_root; }
    // A controller without a parent becomes a child of the window; a previous
    // root owned by the window is deleted later. The root's view fills the
    // window's widget.
    void setRootViewController(ViewController* vc);

    // The widget everything of this window is drawn in.
    QWidget* widget() const;

    qreal windowLevel() const { return m_level; }
    void setWindowLevel(qreal level);

    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor& color) { m_tint = color; }

    // A new window is hidden. Showing a window tells its root controller it
    // appears; hiding it, that it disappears. A hidden key window hands the
    // key to the top-most shown window (the application window last).
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    // Shows the window and makes it the key window (it gets the keyboard focus).
    void makeKeyAndVisible();
    bool isKeyWindow() const;

private:
    friend class Application;

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Puts the widget where it belongs: top-level for the application window,
    // an overlay of the application window's widget for any other.
    void placeWidget();

    QPointer<QWidget> m_widget;
    QPointer<ViewController> m_root;
    qreal m_level = LevelNormal;
    QColor m_tint;
    bool m_hidden = true;
};

} // namespace ui
