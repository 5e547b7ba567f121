#include "player/video/KDPlayerSettingsSwitch.h"

KDPlayerSettingsSwitch::KDPlayerSettingsSwitch(ActionHandler actionHandler, QWidget* parent)
    : ui::Switch(parent)
    , m_actionHandler(std::move(actionHandler))
{
    resize(sizeHint());
    connect(this, &ui::Switch::valueChanged, this, [this](bool) { onSwitch(); });
}

void KDPlayerSettingsSwitch::onSwitch()
{
    // The handler may rebuild the table and so delete this switch: run a copy.
    const ActionHandler action = m_actionHandler;
    if (action)
        action(isOn());
}
