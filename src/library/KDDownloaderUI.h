#pragma once

#include "platform/ui/ViewController.h"

// The downloads screen, titled "Downloads".
class KDDownloaderUI : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDDownloaderUI(QObject* parent = nullptr);
};
