#pragma once

#include <QAbstractButton>
#include <QPointer>

namespace ui {

// A bar button made of any view (a segmented control, for instance), for the
// places that take a button: the view fills the button's height, keeps its
// own width and is centred in it. The button itself draws nothing and is
// never clicked; the view handles its own input.
class CustomViewBarButton : public QAbstractButton {
    Q_OBJECT
public:
    // Takes ownership of the view.
    explicit CustomViewBarButton(QWidget* customView, QWidget* parent = nullptr);

    QWidget* customView() const { return m_view; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_view;
};

} // namespace ui
