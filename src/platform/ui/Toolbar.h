#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace ui {

class Button;

// A bar along the bottom of a screen holding a row of items left to right.
// An item is a widget (a button, usually) or a flexible space; the flexible
// spaces share the width the widgets leave free, so with none the widgets
// stand packed at the left.
class Toolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal Height = 44;

    // Built-in bar symbols.
    enum class SystemItem { Add, Organize, Trash };

    explicit Toolbar(QWidget* parent = nullptr);

    // The widgets become children of the bar; nullptr entries are flexible
    // spaces. Widgets of a previous item list that are not in the new one are
    // hidden; they stay children of the bar and go with it.
    void setItems(const QList<QWidget*>& items);
    QList<QWidget*> items() const;

    // A borderless button showing the system item's symbol in the tint colour
    // (half transparent while disabled).
    static Button* systemButton(SystemItem item, QWidget* parent = nullptr);
    // The system item's symbol, 22 points high, at the screen's density.
    static QImage systemImage(SystemItem item, const QColor& tint);

    // The default bar is light; a black translucent bar lets what is behind
    // it show through.
    enum class BarStyle { Default, BlackTranslucent };
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutItems();

    QList<QPointer<QWidget>> m_items;
    QList<bool> m_flexible;
    BarStyle m_barStyle = BarStyle::Default;
};

} // namespace ui
