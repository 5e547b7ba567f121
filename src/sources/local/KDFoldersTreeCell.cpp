/*
 * Draws one indented row of the folder tree. The level fixes both the indent and the image size,
 * so a new level, new layout attributes and a resize all end in layoutSubviews(), after the base
 * class has done its part.
 */
#include "sources/local/KDFoldersTreeCell.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

KDFoldersTreeCell::KDFoldersTreeCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCell::Style::Default, reuseIdentifier, parent)
{
    auto* selection = new QWidget;
    selection->setAutoFillBackground(true);
    QPalette palette = selection->palette();
    palette.setColor(QPalette::Window, QColor(217, 217, 217));
    selection->setPalette(palette);
    setSelectedBackgroundView(selection);
}

void KDFoldersTreeCell::setLevel(qint32 level)
{
    m_level = level;
    layoutSubviews();
}

void KDFoldersTreeCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const qreal l = m_level;
    // For a 32 by 32 image at level 2 in a row 50 high, s is 12: the image is 20 by 20 at x 101, y
    // 15, and the text starts at 126. From level 3 on s stays 18, while the indent keeps growing.
    const qreal s = std::min<qint32>(m_level, 3) * 6;
    const QSizeF natural = imageView()->imageSize();
    const qreal w = natural.width();
    const qreal h = natural.height();
    const QRectF imageFrame(48 * l + 5, height() / 2.0 - (h - s) / 2, std::max<qreal>(0, w - s),
                            std::max<qreal>(0, h - s));
    imageView()->setGeometry(imageFrame.toRect());
    imageView()->setVisible(!imageView()->image().isNull());
    const qreal x = std::trunc(w - s + 5 + 48 * l + 5);
    textLabel()->setGeometry(QRect(int(x), 0, std::max(0, int(width() - x)), height()));
}

void KDFoldersTreeCell::applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes)
{
    ui::TableViewCell::applyLayoutAttributes(attributes);
    layoutSubviews();
}

void KDFoldersTreeCell::resizeEvent(QResizeEvent* event)
{
    ui::TableViewCell::resizeEvent(event);
    layoutSubviews();
}

void KDFoldersTreeCell::paintEvent(QPaintEvent*)
{
}
