#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

namespace ui {
class Label;
}

// The dark strip drawn at the right edge of a shrunk column, with a tab of
// `tabHeight` points sticking out in the vertical middle of its right edge
// that shows the title of the row opened from that column, reading from
// bottom to top. The strip fades out over its top and bottom fifths.
class KDShadowView : public QWidget {
    Q_OBJECT
public:
    KDShadowView(const QRectF& frame, int tabHeight, QWidget* parent = nullptr);
    ~KDShadowView() override;

    int tabHeight() const { return m_tabHeight; }
    // The tab's text; it is drawn turned by a quarter turn to the left, its
    // centre at (width - tabHeight / 2 - 2, height / 2).
    ui::Label* label() const { return m_label; }
    void setText(const QString& text);
    QString text() const;

    // The centre of the turned label in this view's coordinates.
    QPointF labelCenter() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_tabHeight = 17;
    // Never shown itself: it keeps the text's look and is drawn turned.
    ui::Label* m_label = nullptr;
};
