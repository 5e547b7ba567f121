/*
 * Shows an element either as a picture or as a caption, and can be switched from one to the other
 * by a further configure() call. The accessors create the subviews on demand; resizeEvent() tests
 * the pointers instead, so a resize creates neither.
 */
#include "settings/KDBackgroundSettingsCell.h"

#include "model/KDIconsManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "settings/KDSettingsListElement.h"

#include <QPalette>

KDBackgroundSettingsCell::KDBackgroundSettingsCell(QWidget* parent)
    : ui::CollectionViewCell(parent)
{
}

ui::ImageView* KDBackgroundSettingsCell::imageView()
{
    if (!m_imageView) {
        m_imageView = new ui::ImageView(contentView());
        m_imageView->setGeometry(contentView()->rect());
        m_imageView->show();
    }
    return m_imageView;
}

ui::Label* KDBackgroundSettingsCell::label()
{
    if (!m_label) {
        m_label = new ui::Label(contentView());
        m_label->setGeometry(contentView()->rect());
        m_label->setFont(ui::Label::systemFont(14, true));
        m_label->setTextColor(Qt::white);
        // Qt paints the palette's Window colour behind a widget only when auto-fill is on, so the
        // dark background needs both this and the palette below.
        m_label->setAutoFillBackground(true);
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.1, 0.1, 0.1, 1));
        m_label->setPalette(palette);
        m_label->setNumberOfLines(4);
        m_label->setLineBreakMode(ui::Label::LineBreakMode::WordWrap);
        m_label->setTextAlignment(Qt::AlignCenter);
        m_label->show();
    }
    return m_label;
}

void KDBackgroundSettingsCell::configure(const KDSettingsListElementPtr& element)
{
    // A null element leaves the cell showing what it had before.
    if (!element)
        return;
    if (element->name.isEmpty()) {
        label()->setVisible(false);
        imageView()->setImage(element->icon.isEmpty() ? QImage() : KDIconsManager::create(element->icon));
    } else {
        label()->setText(element->name);
        label()->setVisible(true);
        // The null image removes the picture of an earlier element, which would otherwise remain
        // along with the caption.
        imageView()->setImage(QImage());
    }
}

void KDBackgroundSettingsCell::resizeEvent(QResizeEvent* event)
{
    ui::CollectionViewCell::resizeEvent(event);
    if (m_imageView)
        m_imageView->setGeometry(contentView()->rect());
    if (m_label)
        m_label->setGeometry(contentView()->rect());
}
