#include "app/KDMenuCell.h"

#include "browser/KDCollectionViewLayout.h"
#include "browser/KDListViewElement.h"
#include "browser/KDSimpleImageView.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace {

// A square of side `side` centred at (cx, cy), in whole points.
QRect centredSquare(qreal cx, qreal cy, int side)
{
    return QRectF(cx - side / 2.0, cy - side / 2.0, side, side).toRect();
}

} // namespace

KDMenuCell::KDMenuCell(QWidget* parent)
    : KDCollectionViewCell(parent)
{
    m_image = new KDSimpleImageView(contentView());
    m_image->setGeometry(0, 0, 128, 128);
    // Redrawn with every frame of a turning background below: drawn from a
    // kept copy at its size instead of scaling the icon each time.
    m_image->setKeepsScaledCopy(true);
    m_label = new ui::Label(contentView());
    m_label->setGeometry(0, 0, 128, 25);
    m_label->setTextAlignment(Qt::AlignHCenter);
    m_label->setTextColor(Qt::white);
    m_label->setShadowColor(Qt::black);
    m_label->setShadowOffset(QPointF(1, 1));
    m_label->setFont(ui::Label::systemFont(20));
    setAccessibleName(QString());
    setAccessibilityTraits(AccessibilityTraitButton);
}

KDMenuCell::~KDMenuCell() = default;

void KDMenuCell::setItem(const std::shared_ptr<KDListViewElement>& item, bool)
{
    if (!item)
        return;
    m_label->setText(item->name());
    setAccessibleName(item->name());
    m_image->setIcon(item->icon());
}

QWidget* KDMenuCell::popoverView() const
{
    return m_image;
}

void KDMenuCell::applyLayoutWithSize(const QSizeF& size)
{
    const qreal w = std::max<qreal>(size.width(), 0);
    const qreal h = std::max<qreal>(size.height(), 0);
    const int lh = kdlayout::truncated(std::min(h * 0.125, 25.0));
    qreal e = std::min(h - lh - 15, 128.0);
    if (w > 128) {
        // Tiles a little wider than the icon shrink it, down to 64 points at
        // 128 wide; from 200 points on it keeps its full 128.
        const int f = kdlayout::truncated(std::min((200 - w) * -64 / w + 128, 128.0));
        e = std::min(h - lh - 15, qreal(f));
    }
    const int side = kdlayout::clampSide(kdlayout::truncated(e));
    const qreal cy = h * 0.5 - (lh + 5) / 2;
    m_image->setGeometry(centredSquare(w * 0.5, cy, side));
    m_label->setGeometry(QRectF(5, cy + side / 2 + 5, std::max<qreal>(w - 10, 0), lh).toRect());
    m_label->setFont(ui::Label::systemFont(lh * 16.0 / 25 + 4));
    m_label->setVisible(true);
}

void KDMenuCell::columnsView_applyLayoutWithSize(const QSizeF& size)
{
    applyLayoutWithSize(size);
}

void KDMenuCell::tilesView_applyLayoutWithSize(const QSizeF& size)
{
    applyLayoutWithSize(size);
}

void KDMenuCell::iconsView_applyLayoutWithSize(const QSizeF& size)
{
    applyLayoutWithSize(size);
}

void KDMenuCell::minimizedView_applyLayoutWithSize(const QSizeF& size)
{
    const qreal w = std::max<qreal>(size.width(), 0);
    const qreal h = std::max<qreal>(size.height(), 0);
    const int m = kdlayout::clampSide(kdlayout::truncated(std::min(w - 10, h - 10)));
    m_image->setGeometry(centredSquare(w * 0.5, h * 0.5, m));
    QRect label = m_label->geometry();
    label.moveCenter(QPointF(w * 0.5, h * 0.5).toPoint());
    m_label->setGeometry(label);
    m_label->setVisible(false);
}
