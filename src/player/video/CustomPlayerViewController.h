#pragma once
#include "platform/media/PlayerViewController.h"

#include <QtGlobal>

// The platform player screen as this application shows it: the orientations
// it allows follow the video settings on a phone, and leaving the screen
// through its Done button is announced with
// "CustomPlayerDidPressDoneButtonNotification" (object none).
class CustomPlayerViewController : public media::PlayerViewController {
    Q_OBJECT
public:
    explicit CustomPlayerViewController(QObject* parent = nullptr);

    static QString didPressDoneButtonNotification(); // "CustomPlayerDidPressDoneButtonNotification"

    // Pad: every orientation. Phone, by the stored orientation lock: portrait
    // only (1), both landscapes (2), otherwise all but upside down.
    Qt::ScreenOrientations supportedInterfaceOrientations() const;

    void viewWillDisappear(bool animated) override;
};
