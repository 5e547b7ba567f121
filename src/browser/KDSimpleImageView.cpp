#include "browser/KDSimpleImageView.h"

#include "model/KDIconsManager.h"
#include "platform/foundation/NotificationCenter.h"

KDSimpleImageView::KDSimpleImageView(QWidget* parent)
    : ui::ImageView(parent)
{
    setContentMode(ContentMode::AspectFit);
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDIconsManager::iconsSetChangedNotification(), nullptr,
        [this](const foundation::Notification&) { updateIcon(); }, this);
}

KDSimpleImageView::~KDSimpleImageView()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void KDSimpleImageView::setIcon(const QString& iconTemplate)
{
    m_iconName = iconTemplate;
    ui::ImageView::setImage(KDIconsManager::create(iconTemplate));
}

void KDSimpleImageView::setImage(const QImage& image, const QString& iconName)
{
    m_iconName = iconName;
    ui::ImageView::setImage(image);
}

void KDSimpleImageView::updateIcon()
{
    if (!m_iconName.isEmpty())
        ui::ImageView::setImage(KDIconsManager::create(m_iconName));
}
