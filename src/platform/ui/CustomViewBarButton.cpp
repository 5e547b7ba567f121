/*
 * Puts a ready-made widget inside a button that paints nothing itself, reports the widget's size
 * as its own hint and keeps the widget centred.
 */
#include "platform/ui/CustomViewBarButton.h"

#include <QResizeEvent>

#include <algorithm>

namespace ui {

CustomViewBarButton::CustomViewBarButton(QWidget* customView, QWidget* parent)
    : QAbstractButton(parent)
    , m_view(customView)
{
    setFocusPolicy(Qt::NoFocus);
    if (customView) {
        customView->setParent(this);
        customView->show();
    }
}

QSize CustomViewBarButton::sizeHint() const
{
    if (!m_view)
        return QSize(0, 0);
    const QSize own = m_view->size().isEmpty() ? m_view->sizeHint() : m_view->size();
    return own;
}

void CustomViewBarButton::paintEvent(QPaintEvent*)
{
}

void CustomViewBarButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (!m_view)
        return;
    // A view that has no size yet counts with its size hint.
    const QSize own = m_view->size().isEmpty() ? m_view->sizeHint() : m_view->size();
    // The view is shrunk to fit but not stretched: 100 by 30 in a button of 140 by 44 goes to (20,
    // 7).
    const int w = std::min(own.width(), width());
    const int h = std::min(own.height(), height());
    m_view->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

} // namespace ui
