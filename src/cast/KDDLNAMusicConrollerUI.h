#pragma once

#include "platform/ui/ViewController.h"

// The music screen of the DLNA renderer queue, in its least form: a titled screen.
class KDDLNAMusicConrollerUI : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDDLNAMusicConrollerUI(QObject* parent = nullptr);
};
