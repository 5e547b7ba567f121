/*
 * Shows one line of text in a section footer, using a label that is made on demand and placed
 * again at each resize.
 */
#include "settings/KDGeneralSettingsFooterView.h"

#include "platform/ui/Label.h"

#include <QResizeEvent>

KDGeneralSettingsFooterView::KDGeneralSettingsFooterView(QWidget* parent)
    : ui::CollectionReusableView(parent)
{
}

ui::Label* KDGeneralSettingsFooterView::label()
{
    if (!m_label) {
        m_label = new ui::Label(this);
        m_label->setGeometry(0, 0, 0, 0);
        m_label->setTextAlignment(Qt::AlignRight);
        m_label->setTextColor(QColor(142, 142, 147)); // system grey
        m_label->setShadowOffset(QPointF(1, 1));
        m_label->setFont(ui::Label::systemFont(15));
        m_label->show();
        // Replaces the empty starting rectangle at once, without waiting for a resize.
        layoutSubviews();
    }
    return m_label;
}

void KDGeneralSettingsFooterView::layoutSubviews()
{
    // A width of 340 gives a label 310 wide; below 30 it is held at 0.
    if (m_label)
        m_label->setGeometry(15, 0, qMax(0, width() - 30), 40);
}

void KDGeneralSettingsFooterView::resizeEvent(QResizeEvent* event)
{
    ui::CollectionReusableView::resizeEvent(event);
    layoutSubviews();
}
