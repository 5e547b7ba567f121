/*
 * Draws the header of one servers section and lets a tap collapse or expand it. setText() turns
 * the section marker into m_headerType, and from then on that number selects both the texts and
 * the hide flag in the general settings. The flag is never cached here: updateUI() reads it again
 * and derives the count's visibility and the arrow angle from it. A tap runs hideServers(), which
 * flips the flag, refreshes the header and then posts the notification.
 */
#include "sources/network/KDServersHeader.h"

#include "browser/KDSimpleImageView.h"
#include "browser/KDSystemFont.h"
#include "model/KDIconsManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Resources.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "settings/KDGeneralSettings.h"

#include <QTransform>

#include <algorithm>

namespace {

struct SectionTexts {
    const char* title;
    const char* kinds; // nullptr: none
};

SectionTexts textsFor(qint64 headerType)
{
    switch (headerType) {
    case 0:
        return {"Auto Servers", "DLNA, SMB"};
    case 1:
        return {"My Servers", "SMB, FTP, Dropbox, Google Drive, OneDrive"};
    default:
        return {"Other", nullptr};
    }
}

} // namespace

KDServersHeader::KDServersHeader(QWidget* parent)
    : KDCollectionViewHeader(parent)
{
    m_background = new KDHeaderBackgroundView(this);
    m_icon = new KDSimpleImageView(this);
    m_icon->setUsesTrilinearFilter(true);
    m_label = new ui::Label(this);
    m_label->setTextColor(Qt::white);
    m_label->setShadowColor(Qt::black);
    m_label->setShadowOffset(QPointF(1, 1));
    m_label->setNumberOfLines(2);
    m_label->setMinimumScaleFactor(0.7);
    m_label->setAdjustsFontSizeToFitWidth(true);
    m_label->setFont(kdSystemFont(18));
    m_label->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The count is a child of the icon, so it is drawn over the icon and its geometry is in the
    // icon's coordinates.
    m_countLabel = new ui::Label(m_icon);
    m_countLabel->setTextAlignment(Qt::AlignCenter);
    m_countLabel->setTextColor(Qt::black);
    m_countLabel->setShadowColor(Qt::transparent);
    m_countLabel->setFont(kdSystemFont(10));
    m_countLabel->hide();
    m_arrow = new ui::ImageView(this);
    // Kept unrotated for the life of the header: drawArrow() always turns this original, so
    // smoothing losses do not add up from frame to frame.
    m_arrowImage = KDIconsManager::create(
        foundation::Resources::pathForResource(QStringLiteral("srvArrow"), QStringLiteral("png")));
    m_tap = new ui::TapGestureRecognizer(this);
    m_tap->addTarget([this](ui::GestureRecognizer* recognizer) {
        if (recognizer->state() == ui::GestureRecognizer::Recognized)
            hideServers();
    });
    setAccessibleName(QString());
    layoutSubviews();
}

KDServersHeader::~KDServersHeader() = default;

QString KDServersHeader::serversVisibilityChangedNotification()
{
    return QStringLiteral("KDGeneralSettingsServersVisibilityChangedNotification");
}

void KDServersHeader::setText(const QString& text, const QString& details, const QString& icon)
{
    // The marker must match exactly; another text, such as the loader's "#Other#", gives type 2.
    // The type has to be set before updateUI(), which picks the title and the hide flag by it.
    if (text == QLatin1String("#Auto#"))
        m_headerType = 0;
    else if (text == QLatin1String("#Manual#"))
        m_headerType = 1;
    else
        m_headerType = 2;
    m_countLabel->setText(details);
    updateUI();
    // QString treats a null and an empty string as equal, so isNull() is compared as well to
    // notice a change between the two. An unchanged icon is not set again.
    if (icon != m_icon->iconName() || icon.isNull() != m_icon->iconName().isNull())
        m_icon->setIcon(icon);
}

void KDServersHeader::applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes)
{
    KDCollectionViewHeader::applyLayoutAttributes(attributes);
    // Runs after the base class has handled the attributes, because the font sizes depend on what
    // viewMode() returns.
    updateUI();
}

bool KDServersHeader::isCollapsed() const
{
    const KDGeneralSettings& settings = KDGeneralSettings::shared();
    switch (m_headerType) {
    case 0:
        return settings.hideAutoServers();
    case 1:
        return settings.hideManualServers();
    default:
        return settings.hideOtherServers();
    }
}

void KDServersHeader::updateUI()
{
    const SectionTexts texts = textsFor(m_headerType);
    const QString title = foundation::localized(texts.title);
    const QString kinds = texts.kinds ? foundation::localized(texts.kinds) : QString();
    setAccessibleName(title);
    setAccessibleDescription(kinds);

    const int mode = viewMode();
    const int titleSize = mode == 3 ? 15 : mode == 2 ? 17 : 18;
    const int kindsSize = mode == 3 ? 9 : 10;
    // The line break is added only when a second line follows, so the "Other" section keeps a
    // single line. Mode 3 gives sizes 15 and 9, mode 2 gives 17 and 10, the rest 18 and 10.
    ui::AttributedString text(title + (kinds.isNull() ? QString() : QStringLiteral("\n")), kdSystemFont(titleSize));
    if (!kinds.isNull())
        text.append(kinds, kdSystemFont(kindsSize, true));
    m_label->setAttributedText(text);
    m_countLabel->setFont(kdSystemFont(kindsSize));

    const bool collapsed = isCollapsed();
    m_countLabel->setVisible(collapsed);
    const int rotation = collapsed ? 0 : 90;
    // m_arrowRotation starts at -1, so the first call always draws the arrow; later calls redraw
    // it only when the collapsed state has changed.
    if (rotation != m_arrowRotation) {
        m_arrowRotation = rotation;
        drawArrow(rotation);
    }
}

void KDServersHeader::drawArrow(qreal degrees)
{
    m_arrow->setImage(m_arrowImage.isNull()
                          ? QImage()
                          : m_arrowImage.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation));
}

void KDServersHeader::hideServers()
{
    KDGeneralSettings& settings = KDGeneralSettings::shared();
    switch (m_headerType) {
    case 0:
        settings.setHideAutoServers(!settings.hideAutoServers());
        break;
    case 1:
        settings.setHideManualServers(!settings.hideManualServers());
        break;
    default:
        settings.setHideOtherServers(!settings.hideOtherServers());
        break;
    }
    // The old angle must be taken before updateUI(), which overwrites m_arrowRotation and draws
    // the final angle at once. The animation then replays the turn: collapsing goes from 90 to 0,
    // so progress 0.5 draws 45 degrees.
    const int from = m_arrowRotation;
    updateUI();
    // The arrow turns over 0.3 seconds.
    const int to = m_arrowRotation;
    // A negative start means that no arrow was drawn before, so there is nothing to turn from.
    if (from >= 0 && from != to)
        ui::Animation::animate(
            0.3, [this, from, to](qreal progress) { drawArrow(from + (to - from) * progress); }, {}, this);
    // Posted last, when the flag is already flipped, so observers that read the settings see the
    // new state.
    foundation::NotificationCenter::defaultCenter().postNotification(serversVisibilityChangedNotification());
}

void KDServersHeader::resizeEvent(QResizeEvent* event)
{
    KDCollectionViewHeader::resizeEvent(event);
    layoutSubviews();
}

void KDServersHeader::layoutSubviews()
{
    const int w = width();
    const int h = height();
    m_background->setGeometry(rect());
    // For a header 320 wide and 48 high, x is 25 and side is 32, the arrow starts at 282, and the
    // label starts at 67 with a width of 282 - 20 - 67 = 195. Negative sizes are clamped to 0.
    const int x = w < 500 ? 25 : 40;
    const int side = std::max(0, h - 16);
    m_icon->setGeometry(x, 8, side, side);
    m_countLabel->setGeometry(1, 0, std::max(0, side - 1), side);
    m_arrow->setGeometry(w - 30 - 8, h / 2 - 8, 15, 15);
    const int labelX = x + side + 10;
    m_label->setGeometry(labelX, 0, std::max(0, (w - 30 - 8) - 20 - labelX), h);
}
