#pragma once

#include "platform/ui/AttributedString.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace ui {
class Label;
}

// A text label with an optional leading mark (text or inline image) in a
// label of its own, so that the mark stays whole when the text is truncated.
class KNIconLabel : public QWidget {
    Q_OBJECT
public:
    explicit KNIconLabel(QWidget* parent = nullptr);

    ui::Label* iconLabel() const { return m_iconLabel; }
    ui::Label* textLabel() const { return m_textLabel; }

    // No value hides the icon label.
    void setIcon(const std::optional<ui::AttributedString>& icon);
    bool hasIcon() const { return m_hasIcon; }
    void setText(const QString& text);
    QString text() const;

    void setNumberOfLines(int lines);
    void setTextAlignment(Qt::Alignment alignment);
    void setTextColor(const QColor& color);
    void setShadowColor(const QColor& color);
    void setShadowOffset(const QPointF& offset);
    void setFont(const QFont& font);
    QFont font() const;

    // Without an icon the text's fitted size; with one, the text fitted to
    // the width left beside the icon, plus the icon's width.
    QSizeF sizeThatFits(const QSizeF& size) const;

    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QSizeF iconSize() const;

    ui::Label* m_iconLabel = nullptr;
    ui::Label* m_textLabel = nullptr;
    bool m_hasIcon = false;
};
