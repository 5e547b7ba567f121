#include "player/video/KDVLCSettingsCollectionViewHeader.h"

#include "platform/ui/Label.h"

#include <QApplication>
#include <QFontInfo>

namespace {

constexpr qreal kFootnote = 13;

qreal applicationFontSize()
{
    const QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    return QFontInfo(font).pointSizeF();
}

} // namespace

KDVLCSettingsCollectionViewHeader::KDVLCSettingsCollectionViewHeader(QWidget* parent)
    : ui::CollectionReusableView(parent)
    , m_label(new ui::Label(this))
{
    m_label->setTextColor(QColor(142, 142, 147));
    m_label->setFont(ui::Label::systemFont(std::round(scaledMetric(kFootnote))));
    m_label->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setNumberOfLines(1);
}

void KDVLCSettingsCollectionViewHeader::setTitle(const QString& title)
{
    m_label->setText(title.toUpper());
    m_label->setFont(ui::Label::systemFont(std::round(scaledMetric(kFootnote))));
    resizeEvent(nullptr);
}

qreal KDVLCSettingsCollectionViewHeader::scaledMetric(qreal value)
{
    // The desktop's counterpart of the user's text size is the application
    // font; the size it had when first asked counts as the default.
    static const qreal base = applicationFontSize();
    const qreal now = applicationFontSize();
    if (base <= 0 || now <= 0)
        return value;
    return value * now / base;
}

qreal KDVLCSettingsCollectionViewHeader::headerHeight()
{
    return scaledMetric(25) + 20;
}

void KDVLCSettingsCollectionViewHeader::resizeEvent(QResizeEvent*)
{
    // Leading and trailing 20 points in, bottom 10 above the view's, top at
    // least 10 below the view's.
    const qreal lineHeight = m_label->sizeThatFits(QSizeF(std::max(0, width() - 40), 1e6)).height();
    const qreal y = std::max<qreal>(10, QWidget::height() - 10 - lineHeight);
    const qreal h = std::max<qreal>(0, QWidget::height() - 10 - y);
    m_label->setGeometry(QRectF(20, y, std::max(0, width() - 40), h).toRect());
}
