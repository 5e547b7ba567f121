#pragma once

#include <QWidget>

class QLabel;

// What the device shows while the pictures are on an external screen: a
// television picture over a dark gradient.
class KDAirPlayView : public QWidget {
    Q_OBJECT
public:
    explicit KDAirPlayView(QWidget* parent = nullptr);
    QLabel* image() const { return m_image; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_image;
};
