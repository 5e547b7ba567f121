/*
 * Draws a section header as a background, a square icon, a title and an optional details line.
 * setText sorts its strings into plain ones, shown directly, and prefixed ones, whose host or
 * server name is stored so that updateName and updateIcon can look it up again. Discovery
 * notifications call those two methods, so a header already on screen changes when a server is
 * found or lost. A null stored name means the header has no such server, and the update then does
 * nothing. Positions come from layoutSubviews, which has to run after a change of size or details.
 */
#include "browser/KDFavoritesHeader.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/smb/KNSMB3Discoverer.h"
#include "browser/KDCoverImageView.h"
#include "browser/KDSystemFont.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace {

const QString kHostPrefix = QStringLiteral("%host%");
const QString kDlnaPrefix = QStringLiteral("%dlna%");

ui::Label* headerLabel(QWidget* parent, const QPointF& shadowOffset)
{
    auto* label = new ui::Label(parent);
    label->setTextAlignment(Qt::AlignLeft);
    label->setTextColor(Qt::white);
    label->setShadowColor(Qt::black);
    label->setShadowOffset(shadowOffset);
    return label;
}

} // namespace

KDFavoritesHeader::KDFavoritesHeader(QWidget* parent)
    : KDCollectionViewHeader(parent)
{
    // Created first, so Qt stacks it beneath the icon and labels that follow.
    m_background = new KDHeaderBackgroundView(this);
    m_icon = new KDCoverImageView(this);
    m_icon->setUsesTrilinearFilter(true);
    m_label = headerLabel(this, QPointF(1, 1));
    m_label->setFont(kdSystemFont(18));
    m_detailsLabel = headerLabel(this, QPointF(0.5, 0.5));
    m_detailsLabel->setFont(kdSystemFont(10));

    auto& center = foundation::NotificationCenter::defaultCenter();
    // The handlers ignore which server the notification concerns and simply look up the stored one
    // again. Passing this as the last argument lets the destructor remove all three together.
    center.addObserver(KNSMB3Discoverer::serverAddedNotification(), nullptr,
                       [this](const foundation::Notification&) { updateName(); }, this);
    center.addObserver(KDDLNABrowser::serverAddedNotification(), nullptr,
                       [this](const foundation::Notification&) { updateIcon(); }, this);
    center.addObserver(KDDLNABrowser::serverRemovedNotification(), nullptr,
                       [this](const foundation::Notification&) { updateIcon(); }, this);
    layoutSubviews();
}

KDFavoritesHeader::~KDFavoritesHeader()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// Keeps the string beside the label because layoutSubviews tests it for null to choose between one
// line and two. It does not move the labels itself.
void KDFavoritesHeader::setDetails(const QString& details)
{
    m_details = details;
    m_detailsLabel->setText(details);
}

void KDFavoritesHeader::setText(const QString& text, const QString& details, const QString& icon)
{
    if (text.startsWith(kHostPrefix)) {
        // With a host, the details argument is ignored: updateName composes its own line from the
        // protocol and the host.
        m_smbServerHost = text.mid(kHostPrefix.size());
        updateName();
    } else {
        // Must be cleared for plain text, or the next SMB notification would overwrite the title
        // with the name of the earlier host.
        m_smbServerHost = QString();
        m_label->setText(text);
        setDetails(details);
    }

    if (icon.startsWith(kDlnaPrefix)) {
        const QString name = icon.mid(kDlnaPrefix.size());
        // An unchanged name skips the cover lookup. Qt treats a null and an empty string as equal,
        // so the isNull test is what lets an empty name through when none is stored.
        if (name != m_dlnaServerName || m_dlnaServerName.isNull()) {
            m_dlnaServerName = name;
            updateIcon();
            layoutSubviews();
        }
    } else {
        // Clearing the name stops later DLNA notifications from replacing this plain icon.
        m_dlnaServerName = QString();
        m_icon->setCoverArt(nullptr, icon);
        layoutSubviews();
    }
}

void KDFavoritesHeader::updateName()
{
    if (m_smbServerHost.isNull())
        return;
    const QString name = KNSMB3Discoverer::shared().nameForHost(m_smbServerHost);
    const QString smb = foundation::localized("SMB");
    // A name equal to the host counts as having no display name: the host becomes the title and
    // the details hold only the protocol.
    if (name != m_smbServerHost) {
        m_label->setText(name);
        QString details = foundation::localized("%@: %@");
        const qsizetype first = details.indexOf(QLatin1String("%@"));
        if (first >= 0)
            details.replace(first, 2, smb);
        // The search resumes after the inserted text, so a placeholder inside it is not replaced.
        // With "SMB" and host "nas", the first replacement gives "SMB: %@", the search starts at
        // 3, finds 5 and yields "SMB: nas".
        const qsizetype second = details.indexOf(QLatin1String("%@"), first >= 0 ? first + smb.size() : 0);
        if (second >= 0)
            details.replace(second, 2, m_smbServerHost);
        setDetails(details);
    } else {
        m_label->setText(m_smbServerHost);
        setDetails(smb);
    }
    layoutSubviews();
}

void KDFavoritesHeader::updateIcon()
{
    if (m_dlnaServerName.isNull())
        return;
    m_icon->setCoverArt(KDDLNABrowser::shared().coverForServerWithName(m_dlnaServerName),
                        QStringLiteral("%icons%/server.png"));
}

void KDFavoritesHeader::applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes)
{
    KDCollectionViewHeader::applyLayoutAttributes(attributes);
    // Read after the base class has handled the attributes. Mode 3 gives sizes 15 and 9, mode 2
    // gives 17 and 10, and other modes 18 and 10.
    const int mode = viewMode();
    m_label->setFont(kdSystemFont(mode == 3 ? 15 : mode == 2 ? 17 : 18));
    m_detailsLabel->setFont(kdSystemFont(mode == 3 ? 9 : 10));
    layoutSubviews();
}

void KDFavoritesHeader::resizeEvent(QResizeEvent* event)
{
    KDCollectionViewHeader::resizeEvent(event);
    layoutSubviews();
}

void KDFavoritesHeader::layoutSubviews()
{
    const qreal w = width();
    const qreal h = height();
    m_background->setGeometry(rect());
    const int g = w < 500 ? 25 : 40;
    // The icon is a square with 8 above and below; a header lower than 16 gets an empty one
    // instead of a negative size.
    const int l = std::max(0, int(h - 16));
    m_icon->setGeometry(g, 8, l, l);
    const qreal x = l + g + 10;
    // Leaves 10 free at the right edge. For 400 by 50, g is 25 and l is 34, so the text starts at
    // 69, is 321 wide and ends at 390.
    const qreal labelWidth = std::max<qreal>(0, w - 20 - l - g);
    if (!m_details.isNull()) {
        m_detailsLabel->show();
        // At height 50, c is 15: the title covers 5 to 30 and the details 30 to 42. An empty but
        // non-null details string still takes this two-line form.
        const int c = std::max(0, int((h - 20) / 2));
        m_label->setGeometry(QRectF(x, 5, labelWidth, c + 10).toRect());
        m_detailsLabel->setGeometry(QRectF(x, c + 15, labelWidth, std::min(c, 12)).toRect());
    } else {
        m_detailsLabel->hide();
        m_label->setGeometry(QRectF(x, 0, labelWidth, h).toRect());
    }
}
