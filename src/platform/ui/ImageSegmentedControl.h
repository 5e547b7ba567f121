#pragma once

#include "platform/ui/SegmentedControl.h"

#include <QImage>
#include <QList>

namespace ui {

// A segmented control whose segments show images instead of titles. Each
// image is drawn as a template: in the tint colour, white on the selected
// segment.
class ImageSegmentedControl : public SegmentedControl {
    Q_OBJECT
public:
    explicit ImageSegmentedControl(const QList<QImage>& images, QWidget* parent = nullptr);

    QList<QImage> images() const { return m_images; }
    void setImages(const QList<QImage>& images);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QImage> m_images;
};

} // namespace ui
