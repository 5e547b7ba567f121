#pragma once

#include "platform/ui/ViewController.h"

#include <QObject>
#include <QPointer>

namespace ui {

// A window showing one root controller.
class Window : public QObject {
    Q_OBJECT
public:
    explicit Window(QObject* parent = nullptr);

    ViewController* rootViewController() const { return m_root; }
    // A controller without a parent becomes a child of the window; a previous
    // root owned by the window is deleted later.
    void setRootViewController(ViewController* vc);

private:
    QPointer<ViewController> m_root;
};

} // namespace ui
