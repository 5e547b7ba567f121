#pragma once

#include "platform/ui/Button.h"

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class KNIconLabel;

// The title of a list cell: the row's name with a leading mark (the "can't
// play here" sign, the cover's mini icon or the played-progress image) and
// the accessory "dots" button. The dots button may reach outside the label's
// bounds; it stays tappable there (it sits beside the label in the label's
// parent, following the label's frame).
class KDInfoLabel : public QWidget {
    Q_OBJECT
public:
    // The name of the "can't play here" sign, the project's symbol drawn
    // before the text (a picture, not an emoji character, which needs a font
    // the desktop may not have).
    static QString unsupportedMark();              // "nosign"
    // The progress image for a played share in per cent ("vpProgress0.png" ..
    // "vpProgress100.png"); null for a negative share.
    static QString progressImageName(int progress);
    // The picture of a progress image name (null when the resource is missing).
    static QImage progressImage(const QString& imageName);

    // The height a label of `width` needs in a view mode (1 icons, 2 tiles,
    // 3 list) to show the whole of `text` without a mark, on as many lines as
    // it takes (see setShowsWholeText()).
    static qreal wholeTextHeight(const QString& text, qreal width, int viewMode);

    explicit KDInfoLabel(QWidget* parent = nullptr);
    ~KDInfoLabel() override;

    KNIconLabel* textLabel() const { return m_textLabel; }
    ui::Button* dotsButton() const { return m_dotsButton; }

    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    QString text() const { return m_text; }
    void setText(const QString& text);
    int progress() const { return m_progress; }
    void setProgress(int progress);
    bool isUnsupported() const { return m_unsupported; }
    void setUnsupported(bool unsupported);
    int viewMode() const { return m_viewMode; }
    void setViewMode(int viewMode);

    // The text takes as many lines as it needs instead of two (the error
    // row's reason, which must be read whole); the label must be given the
    // height wholeTextHeight() asks for.
    bool showsWholeText() const { return m_showsWholeText; }
    void setShowsWholeText(bool whole);

    void showDotsButton(bool show);
    bool isDotsButtonShown() const { return m_dotsShown; }
    // The dots button's frame in the label's coordinates.
    QRectF dotsButtonFrame() const { return m_dotsFrame; }

    // Icon-set change: rebuilds the mark when it shows a mini icon.
    void updateIcon();

    // The mark chosen by the last update: unsupportedMark(), the mini icon's
    // template, a progress image name, or an empty string for none.
    QString mark() const { return m_mark; }

    // Inside the label, or inside the shown dots button's frame even where
    // that lies outside the label.
    bool pointInside(const QPointF& point) const;

    void setVisible(bool visible) override;
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Rebuilds the leading mark and the text (named apart from QWidget::update).
    void updateMark();
    // Laid out at the current size: setting a property to its value again
    // changes nothing.
    bool isArrangedAsIs() const;
    void placeDotsButton();
    void applyFont(const QFont& font);
    void setTextFrame(const QRect& frame);
    void adoptDotsButton();

    KNIconLabel* m_textLabel = nullptr;
    QPointer<ui::Button> m_dotsButton;
    QString m_icon;
    QString m_text;
    int m_progress = -1;
    bool m_unsupported = false;
    bool m_showsWholeText = false;
    int m_viewMode = 0;
    QSize m_laidOutSize{-1, -1}; // the size at the last layoutSubviews()
    bool m_dotsShown = false;
    QRectF m_dotsFrame;
    QString m_mark;
};
