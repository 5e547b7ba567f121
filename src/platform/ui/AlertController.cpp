#include "platform/ui/AlertController.h"

namespace ui {

AlertController::AlertController(const QString& title, const QString& message, QObject* parent)
    : ViewController(parent)
    , m_message(message)
{
    setTitle(title);
}

void AlertController::setContentViewController(ViewController* vc)
{
    if (vc == m_content || vc == this)
        return;
    ViewController* old = m_content;
    if (vc && !vc->parent())
        vc->setParent(this);
    m_content = vc;
    if (old && old->parent() == this)
        old->deleteLater();
}

} // namespace ui
