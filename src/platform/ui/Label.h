#pragma once

#include "platform/ui/AttributedString.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ui {

// A read-only text view: plain or attributed text (per-run fonts, colours and
// inline images), vertically centred in its bounds, wrapped and truncated by
// its line settings. A word too wide for a line breaks after a separator
// inside it ("_", "-", before a ".") where one fits, else between characters. sizeThatFits() measures with the same line layout the
// painting uses, so a frame made from it shows the text exactly.
class Label : public QWidget {
    Q_OBJECT
    // Read by whatever walks the widgets by their texts (tests that drive the program).
    Q_PROPERTY(QString text READ text)
public:
    enum class LineBreakMode { WordWrap, Clip, TruncateTail };

    explicit Label(QWidget* parent = nullptr);
    explicit Label(const QString& text, QWidget* parent = nullptr);

    // The application font at `size` points (logical pixels, fractions kept).
    static QFont systemFont(qreal size, bool italic = false, bool bold = false);

    QString text() const;
    // Replaces any attributed text by plain text in the label's font and colour.
    void setText(const QString& text);
    AttributedString attributedText() const { return m_text; }
    // Replaces the text.
    void setAttributedText(const AttributedString& text);

    // The label's font is the widget font (default: 17-point system font).
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    // An invalid colour draws no shadow.
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color);
    QPointF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPointF& offset);

    // Horizontal part only; lines are centred vertically in the bounds.
    Qt::Alignment textAlignment() const { return m_alignment; }
    void setTextAlignment(Qt::Alignment alignment);

    // 0 = as many lines as the text needs.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);

    // With a single line: fonts shrink (down to minimumScaleFactor of their
    // size) until the text fits the width.
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    qreal minimumScaleFactor() const { return m_minimumScaleFactor; }
    void setMinimumScaleFactor(qreal factor);
    // The font scale painting uses for the current width (1 without shrinking).
    qreal actualScaleFactor() const;
    qreal actualScaleFactor(qreal width) const;

    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);

    // The size the text needs within `size` (a 0 or negative width or height
    // = unbounded in that direction), rounded up to whole points.
    QSizeF sizeThatFits(const QSizeF& size) const;
    // Resizes the label to sizeThatFits of an unbounded size, keeping its position.
    void sizeToFit();

    // The text of each line as painted at the current size (an ellipsis
    // where the text is cut, "\uFFFC" for an inline image).
    QStringList lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Layout;
    // Lines for a width and height (0 = unbounded) with fonts scaled by `scale`.
    Layout layoutText(qreal width, qreal height, qreal scale) const;
    // The layout drawn at the view's size, at the scale that fits.
    Layout fittedLayout() const;

    AttributedString m_text;
    QColor m_textColor = Qt::black;
    QColor m_shadowColor;
    QPointF m_shadowOffset = QPointF(0, -1);
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_numberOfLines = 1;
    LineBreakMode m_lineBreakMode = LineBreakMode::TruncateTail;
    bool m_adjustsFontSize = false;
    qreal m_minimumScaleFactor = 0;
    bool m_clipsToBounds = false;
};

} // namespace ui
