#pragma once

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

// Told which slot of the alphabet index the finger is on. Groups: 0 is the
// upper (or only) group, 1 the lower group of a two-group index.
class KDAlphabetLineDelegate {
public:
    virtual ~KDAlphabetLineDelegate() = default;

    virtual void alphabetLineSearchIconPressed() = 0;
    virtual void alphabetLineNumberIconPressedForGroup(qint64 group) = 0;
    // `character` is the lower-case letter 'a'..'z'.
    virtual void alphabetLineCharIconPressed(char16_t character, qint64 group) = 0;
};

// The thin vertical index at the right edge of a sorted list: a magnifier at
// the top, then "#" and the letters (shortened with dots when there is no
// room), once, or twice when the list holds folders (upper group) and other
// rows (lower group). Pressing or sliding over it reports the slot under the
// finger to the delegate; a slot is reported once, even across presses.
//
// Every group spreads its 27 slots ("#" and A..Z) evenly over its area,
// whatever labels are drawn.
class KDAlphabetLine : public QWidget {
    Q_OBJECT
public:
    explicit KDAlphabetLine(const QRectF& frame = {}, QWidget* parent = nullptr);

    // Not owned; the delegate must outlive the index or be cleared first.
    KDAlphabetLineDelegate* delegate() const { return m_delegate; }
    void setDelegate(KDAlphabetLineDelegate* delegate) { m_delegate = delegate; }

    // The 26 upper-case letters "A".."Z".
    const QStringList& alphabet() const { return m_alphabet; }

    // Last slot reported: -1 none yet, 0 "#", 1..26 the letters (0 also for
    // the magnifier, whose group is -1).
    qint64 currentIndex() const { return m_currentIndex; }
    qint64 currentGroup() const { return m_currentGroup; }

    // Height of one drawn label (the magnifier takes the first one at the top)
    // and of one group's touch area, for the current size.
    double currentCharacterHeight() const;
    double currentGroupHeight() const;

    // False when the index is too short for two groups: it then draws nothing
    // and leaves presses to whatever lies below it.
    bool isIndexVisible() const;

    bool doubleLine() const { return m_doubleLine; }
    void setDoubleLine(bool doubleLine);

    // The labels drawn for the current size, top to bottom, magnifier first
    // ("{search}"); for two groups the labels of one group follow it once.
    QStringList currentLabels() const;

    // Resolves the slot under `point` (in the index's coordinates) and reports
    // it to the delegate when it differs from the last one reported.
    void updateCurrentIndex(const QPointF& point);

    static QString searchLabel() { return QStringLiteral("{search}"); }
    static QString dotLabel() { return QStringLiteral("\u25CF"); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

    void drawSingleLine();
    void drawDoubleLine();
    // Draws `text` so that its centre is `point`; "{search}" is the magnifier.
    virtual void drawText(const QString& text, const QFont& font, const QPointF& point);

private:
    struct Metrics {
        QSizeF size{-1, -1};
        bool doubleLine = false;
        bool visible = true;
        QStringList labels; // of one group, after the magnifier
        double characterHeight = 0;
        double groupHeight = 0;
    };

    // Recomputes the label set and heights when the size or line mode changed.
    const Metrics& metrics() const;
    static Metrics computeMetrics(const QSizeF& size, bool doubleLine, const QStringList& alphabet);

    KDAlphabetLineDelegate* m_delegate = nullptr;
    QStringList m_alphabet;
    qint64 m_currentIndex = -1;
    qint64 m_currentGroup = -1;
    bool m_doubleLine = false;
    mutable Metrics m_metrics;
    QPainter* m_painter = nullptr; // set while painting
    QFont m_font;
    QImage m_magnifier; // drawn when no font has the magnifier character
};
