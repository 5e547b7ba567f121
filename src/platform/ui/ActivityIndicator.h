#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace ui {

// A spinning ring of spokes. Its timer runs only while animating; with
// hidesWhenStopped (the default) it is hidden while stopped.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Style { Medium, Large };

    explicit ActivityIndicator(QWidget* parent = nullptr);
    explicit ActivityIndicator(Style style, QWidget* parent = nullptr);

    Style style() const { return m_style; }
    void setStyle(Style style);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    // 20 points for Medium, 37 for Large.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer = nullptr;
    Style m_style = Style::Medium;
    QColor m_color = QColor(0x99, 0x99, 0x99);
    bool m_hidesWhenStopped = true;
    int m_step = 0;
};

} // namespace ui
