#pragma once

#include "browser/KDCommand.h"

#include <QPointer>
#include <QUrl>

namespace ui {
class AlertController;
}

// "Open with...": hands a Documents file to another desktop application
// (app::OpenWith). While the hand-over runs a "Please wait..." alert is up on
// the top-most screen; it goes away when the hand-over ends. The command keeps
// itself alive until then.
class KDLocalOpenWithCommand : public KDCommand {
public:
    KDLocalOpenWithCommand();
    ~KDLocalOpenWithCommand() override;

    // Asks the record's url for its address and hands the file over.
    // `popoverView` is the row the command was opened from.
    void executeWithMedia(const KDMediaInfoPtr& media, QWidget* popoverView) override;

    // The steps of one hand-over.
    // The file is being sent to an application: shows the wait alert.
    void documentInteractionControllerWillBeginSendingToApplication();
    // Sending has ended: dismisses the wait alert.
    void documentInteractionControllerDidEndSendingToApplication();
    // The hand-over is over: drops the file being handed over.
    void documentInteractionControllerDidDismissOpenInMenu();

    // The file being handed over; empty when none.
    QUrl controller() const { return m_controller; }
    // The wait alert while it is up.
    ui::AlertController* alert() const { return m_alert; }

private:
    QUrl m_controller;
    QPointer<ui::AlertController> m_alert;
    // Keeps the command alive from the start of a hand-over to its end.
    std::shared_ptr<KDCommand> m_self;
};
