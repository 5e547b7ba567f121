#pragma once

#include "platform/ui/ViewController.h"

// The root settings screen, titled "Settings".
class KDGeneralSettingsViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDGeneralSettingsViewController(QObject* parent = nullptr);
};
