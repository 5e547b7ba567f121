#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class KDSimpleImageView;
namespace ui {
class ImageView;
class Label;
class TapGestureRecognizer;
} // namespace ui

// One button of the bottom toolbar: a 22-point icon with its title (and, for
// buttons made with details, a smaller second line) beside it. A tap calls
// the action, as do Space, Return and Enter once Tab has given it the
// keyboard (it then shows the focus ring). Without labels the button is the
// icon alone, 32 x 32 points, and names its action on hover. Main thread only.
class KDToolbarButton : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    // Title in the 15-point system font; no details line.
    KDToolbarButton(const QImage& image, const QString& title, Action action, QWidget* parent = nullptr);
    // Title in the 14-point system font over a bold 10-point details line;
    // a null `details` leaves the line empty.
    KDToolbarButton(const QImage& image, const QString& title, const QString& details, Action action,
                    QWidget* parent = nullptr);

    ui::ImageView* imageView() const;
    ui::Label* label() const { return m_label; }
    // nullptr for a button made without details.
    ui::Label* detailsLabel() const { return m_detailsLabel; }

    QImage image() const;
    void setImage(const QImage& image);
    // Shows the picture of an icon template, decoded when first drawn.
    void setIcon(const QString& iconTemplate);

    QString detailsText() const;
    // Sets the details line and the accessible description.
    void setDetailsText(const QString& text);

    // Interaction on or off; off shows a grey title and a faded icon.
    void setEnabled(bool enabled);

    bool showLabels() const { return m_showLabels; }
    // Keeps the flag and switches to the normal (true) or small size.
    void setShowLabels(bool show);

    // Icon alone: bounds 32 x 32, labels hidden.
    void setSmallSize();
    // Icon and labels: the texts measured again, bounds (labelsWidth + 42) x 32.
    void setNormalSize();

    // The title width: the integer part of the title's width in the label's
    // font, plus 2.
    int titleWidth() const;
    // The width the labels take at the normal size: the title width, or the
    // details line's when that is wider (up to a limit past which a long
    // target name shrinks and is cut).
    int labelsWidth() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setUp(const QImage& image, const QString& title, Action action);
    // Resizes keeping the centre where it was.
    void setBoundsSize(int width, int height);

    KDSimpleImageView* m_imageView = nullptr;
    ui::Label* m_label = nullptr;
    ui::Label* m_detailsLabel = nullptr;
    ui::TapGestureRecognizer* m_tap = nullptr;
    Action m_action;
    bool m_showLabels = true;
};
