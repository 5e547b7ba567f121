/*
 * Shows a square picture at the left, a name with a strip of small icons under it, and a check
 * mark at the right. Setting the name or the icon strip, like a resize, ends in place(), which
 * positions the children anew from the current size. The setters can therefore run in any order,
 * before or after the row gets its final size.
 */
#include "cast/KDRenderersViewCell.h"

#include "browser/KDCoverImageView.h"
#include "model/KDIconsManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QFont>

namespace {

QImage named(const QString& name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + name);
}

const char* const kServerIcons[] = {"Toolbar/Settings/Folder", "Servers/DLNA",     "Servers/SMB",    "Servers/FTP",
                                    "Servers/Dropbox",         "Servers/GoogleDrive", "Servers/OneDrive"};

} // namespace

KDRenderersViewCell::KDRenderersViewCell(QWidget* parent)
    : ui::TableViewCell(ui::TableViewCell::Style::Default, QStringLiteral("Cell"), parent)
{
    textLabel()->hide();
    m_image = new KDCoverImageView(this);
    m_label = new ui::Label(this);
    m_label->setNumberOfLines(2);
    QFont font = m_label->font();
    font.setPointSizeF(16);
    m_label->setFont(font);
    m_checkMark = new ui::ImageView(named(QStringLiteral("Toolbar/Renderers/Checkmark")), this);
    m_checkMark->resize(24, 24);
    m_checkMark->hide();
}

void KDRenderersViewCell::setText(const QString& text, const std::shared_ptr<KNCoverArt>& coverArt,
                                  const QString& icon)
{
    m_label->setText(text);
    m_image->setCoverArt(coverArt, icon);
    place();
}

void KDRenderersViewCell::setChecked(bool checked)
{
    m_checkMark->setVisible(checked);
}

void KDRenderersViewCell::setSupportedServers(const QList<int>& servers)
{
    // Rows are reused, so the icons of the row's previous target are deleted before new ones are
    // made.
    qDeleteAll(m_serversIcons);
    m_serversIcons.clear();
    auto* arrow = new ui::ImageView(named(QStringLiteral("Toolbar/Renderers/Arrow")), this);
    // Qt leaves a child created under an already visible parent hidden until it is shown.
    arrow->show();
    m_serversIcons.append(arrow);
    for (int index : servers) {
        if (index < 0 || index > 6)
            continue;
        auto* icon = new ui::ImageView(named(QLatin1String(kServerIcons[index])), this);
        icon->show();
        m_serversIcons.append(icon);
    }
    place();
}

void KDRenderersViewCell::resizeEvent(QResizeEvent* event)
{
    ui::TableViewCell::resizeEvent(event);
    place();
}

// At 320 by 74, s is 62 and the label spans x 82 to 266, 10 short of the check mark at 276. A name
// with fitted 21 starts at y 20, so that name and the 13 high icon strip together are centred on
// the picture.
void KDRenderersViewCell::place()
{
    const int h = height();
    const int w = width();
    const int s = h - 12;
    m_image->setGeometry(10, 6, qMax(s, 0), qMax(s, 0));
    m_checkMark->move(w - 32 - 12, h / 2 - 12);
    const qreal labelX = s + 20;
    const qreal labelWidth = qMax(0, w - s - 74);
    const qreal fitted = qMin<qreal>(m_label->sizeThatFits(QSizeF(labelWidth, s - 13)).height(), s - 13) + 1;
    const qreal labelY = (s - fitted - 13) / 2 + 6;
    m_label->setGeometry(QRectF(labelX, labelY, labelWidth, fitted).toRect());
    const qreal bottom = labelY + fitted;
    for (int i = 0; i < m_serversIcons.size(); ++i)
        m_serversIcons[i]->setGeometry(QRectF(labelX + 16 * i + 5, i == 0 ? bottom : bottom + 2, 13, 13).toRect());
}
