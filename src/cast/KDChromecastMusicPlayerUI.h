#pragma once

#include "platform/ui/ViewController.h"

// The music screen of the Cast queue, in its least form: a titled screen.
class KDChromecastMusicPlayerUI : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDChromecastMusicPlayerUI(QObject* parent = nullptr);
};
