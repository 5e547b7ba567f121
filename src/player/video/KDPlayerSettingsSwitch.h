#pragma once

#include "platform/ui/Switch.h"

#include <functional>
#include <optional>

// The switch of a switch row in a settings table: runs the row's action with
// its new state whenever the user turns it.
class KDPlayerSettingsSwitch : public ui::Switch {
    Q_OBJECT
public:
    using ActionHandler = std::function<void(std::optional<bool>)>;

    explicit KDPlayerSettingsSwitch(ActionHandler actionHandler, QWidget* parent = nullptr);

    const ActionHandler& actionHandler() const { return m_actionHandler; }

    void onSwitch();

private:
    ActionHandler m_actionHandler;
};
