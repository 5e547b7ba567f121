#pragma once

#include <QWidget>

class QLabel;

// The picture browser's two-line title: the caption in bold above the
// position ("3 of 10"). A view too low for both lines shows the caption alone,
// filling it.
class KDTitleView : public QWidget {
    Q_OBJECT
public:
    explicit KDTitleView(QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    QLabel* detailsLabel() const { return m_detailsLabel; }

    // Widest label + 2 by both labels' heights + 2.
    QSize sizeThatFits() const;
    void sizeToFit() { resize(sizeThatFits()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSubviews();

    QLabel* m_label;
    QLabel* m_detailsLabel;
};
