#pragma once

#include "platform/ui/ViewController.h"

// The choice of playback target, titled "Play On:".
class KDRenderersViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDRenderersViewController(QObject* parent = nullptr);
};
