#include "platform/ui/ViewController.h"

#include <QWidget>

namespace ui {

ViewController::ViewController(QObject* parent)
    : QObject(parent)
{
}

ViewController::~ViewController()
{
    // The view may have been placed inside another widget; QPointer tells
    // whether that parent already deleted it.
    delete m_view.data();
}

QWidget* ViewController::view()
{
    if (m_view.isNull()) {
        m_view = loadView();
        if (m_view.isNull())
            m_view = new QWidget;
        viewDidLoad();
    }
    return m_view;
}

QWidget* ViewController::loadView()
{
    return new QWidget;
}

bool ViewController::presentViewController(ViewController* vc)
{
    if (!vc || vc == this || m_presented || vc->m_presenting)
        return false;
    if (!vc->parent())
        vc->setParent(this);
    m_presented = vc;
    vc->m_presenting = this;
    return true;
}

void ViewController::dismissViewController()
{
    ViewController* presented = m_presented;
    if (!presented) {
        if (ViewController* presenting = m_presenting)
            presenting->dismissViewController();
        return;
    }
    // Whatever the dismissed controller presents goes with it.
    if (presented->m_presented)
        presented->dismissViewController();
    m_presented = nullptr;
    presented->m_presenting = nullptr;
    if (presented->parent() == this)
        presented->deleteLater();
}

} // namespace ui
