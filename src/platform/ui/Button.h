#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>

#include <QMenu>

namespace ui {

// A borderless button showing an image (centred, aspect-fit) and/or a title in
// the tint colour. Tab reaches it (a click leaves the keyboard where it was);
// focused from the keyboard it shows the focus ring, and Space, Return or
// Enter press it. With showsMenuAsPrimaryAction a click pops its menu up at
// the button instead. An optional layer shadow is drawn behind the image.
class Button : public QAbstractButton {
    Q_OBJECT
public:
    explicit Button(QWidget* parent = nullptr);

    // A text button of a navigation bar, in the system font of 17 points
    // (bold for the screen's main action).
    static Button* barButton(const QString& title, bool bold = false);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    QString title() const { return text(); }
    void setTitle(const QString& title);

    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color);

    // A soft glow under the press point while held down.
    bool showsTouchWhenHighlighted() const { return m_showsTouch; }
    void setShowsTouchWhenHighlighted(bool shows);

    // Not owned (parent it to the button or keep it alive elsewhere).
    QMenu* menu() const { return m_menu; }
    void setMenu(QMenu* menu);
    bool showsMenuAsPrimaryAction() const { return m_menuAsPrimary; }
    void setShowsMenuAsPrimaryAction(bool shows);

    // Layer shadow: an invalid colour or zero opacity draws none.
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color);
    QPointF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPointF& offset);
    qreal shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(qreal radius);
    qreal shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(qreal opacity);

    QSize sizeHint() const override;

signals:
    // Emitted with clicked(): a press released inside the button.
    void touchUpInside();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Return and Enter press the focused button as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onClicked();
    QImage shadowImage(const QImage& image) const;

    QImage m_image;
    QColor m_tintColor = QColor(0, 122, 255);
    bool m_showsTouch = false;
    QPointer<QMenu> m_menu;
    bool m_menuAsPrimary = false;
    QColor m_shadowColor = Qt::black;
    QPointF m_shadowOffset = QPointF(0, -3);
    qreal m_shadowRadius = 3;
    qreal m_shadowOpacity = 0;
    QPointF m_pressPoint;
};

} // namespace ui
