#pragma once

#include <QWidget>

// A view filled with a vertical gradient from dark grey at the top to black
// at the bottom, always over its whole bounds. The engine player shows it on
// the device while the video plays on an external screen.
class KDVLCGradientView : public QWidget {
    Q_OBJECT
public:
    explicit KDVLCGradientView(QWidget* parent = nullptr);

    // The two ends of the gradient.
    static QColor topColor();
    static QColor bottomColor();

protected:
    void paintEvent(QPaintEvent* event) override;
};
