#pragma once

#include "platform/ui/ViewController.h"

namespace ui {

// An alert: a title, a message and optionally a controller whose view is
// shown as the alert's content.
class AlertController : public ViewController {
    Q_OBJECT
public:
    explicit AlertController(const QString& title = QString(), const QString& message = QString(),
                             QObject* parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }

    ViewController* contentViewController() const { return m_content; }
    // A controller without a parent becomes a child of the alert; a previous
    // content controller owned by the alert is deleted later.
    void setContentViewController(ViewController* vc);

private:
    QString m_message;
    QPointer<ViewController> m_content;
};

} // namespace ui
