#pragma once

#include "platform/ui/ViewController.h"

// The music screen of the media-library player, in its least form: a titled screen.
class KDiTunesMusicPlayerUI : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDiTunesMusicPlayerUI(QObject* parent = nullptr);
};
