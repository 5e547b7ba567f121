#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

// A text button of a navigation bar, in the system font of 17 points (bold
// for the screen's main action).
inline ui::Button* dlnaBarButton(const QString& title, bool bold)
{
    auto* button = new ui::Button;
    button->setTitle(title);
    button->setFont(ui::Label::systemFont(17, false, bold));
    return button;
}
