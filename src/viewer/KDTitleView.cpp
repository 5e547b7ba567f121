/*
 * Lays out two centred white labels, one above the other, from their size hints each time the view
 * is resized. The browser sets the texts and then fits the view to them.
 */
#include "viewer/KDTitleView.h"

#include <QLabel>

#include <algorithm>

namespace {

QLabel* titleLabel(QWidget* parent, int pointSize, bool bold)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    // The size counts as pixels here, not points.
    font.setPixelSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

} // namespace

KDTitleView::KDTitleView(QWidget* parent)
    : QWidget(parent)
    , m_label(titleLabel(this, 15, true))
    , m_detailsLabel(titleLabel(this, 10, false))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize KDTitleView::sizeThatFits() const
{
    const QSize a = m_label->sizeHint();
    const QSize b = m_detailsLabel->sizeHint();
    return {std::max(a.width(), b.width()) + 2, a.height() + b.height() + 2};
}

void KDTitleView::resizeEvent(QResizeEvent*)
{
    layoutSubviews();
}

void KDTitleView::layoutSubviews()
{
    const int h1 = m_label->sizeHint().height();
    const int h2 = m_detailsLabel->sizeHint().height();
    // With label heights of 18 and 12, a view 44 high starts the caption at (44 - 30) / 2 = 7 and
    // the details at 25; below 30 the details are hidden.
    if (height() < h1 + h2) {
        m_detailsLabel->hide();
        m_label->setGeometry(0, 0, width(), height());
        return;
    }
    m_detailsLabel->show();
    const int y0 = (height() - h1 - h2) / 2;
    m_label->setGeometry(0, y0, width(), h1);
    m_detailsLabel->setGeometry(0, y0 + h1, width(), h2);
}
