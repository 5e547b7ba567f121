#pragma once

#include "platform/ui/ImageView.h"

class QTimer;

// The Cast logo of the video screen: while connecting it steps through the
// connecting frames (1, 2, 1, 0, ...) every 0.5 s; stopped, it shows the
// connected logo. The timer ends with the button.
class KDChromecastProgressButton : public ui::ImageView {
    Q_OBJECT
public:
    explicit KDChromecastProgressButton(QWidget* parent = nullptr);

    int progress() const { return m_progress; }
    // The connecting frame shown (0 to 2), -1 for the connected logo.
    int frame() const { return m_frame; }
    bool isAnimating() const;

    void startAnimating();
    void stopAnimating();

private:
    void showFrame(int frame);

    int m_progress = 0;
    int m_frame = -1;
    QTimer* m_timer = nullptr;
};
