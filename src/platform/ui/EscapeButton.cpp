#include "platform/ui/EscapeButton.h"

#include <QAbstractButton>
#include <QVariant>
#include <QWidget>

namespace ui {

namespace {

const char* const kEscapeButton = "vtEscapeButton";

} // namespace

void setEscapeButton(QAbstractButton* button)
{
    if (button)
        button->setProperty(kEscapeButton, true);
}

QAbstractButton* shownEscapeButton(QWidget* root)
{
    if (!root)
        return nullptr;
    QAbstractButton* found = nullptr;
    // Children come in stacking order, bottom first: the last match is on top.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->property(kEscapeButton).toBool() && button->isVisibleTo(root) && button->isEnabled())
            found = button;
    }
    return found;
}

} // namespace ui
