#include "browser/KDSimpleImageView.h"

#include "model/KDIconsManager.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QEvent>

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
    // Rows are set again on every reconfiguration: the same template keeps
    // the picture it has.
    if (!iconTemplate.isEmpty() && iconTemplate == m_iconName)
        return;
    showIcon(iconTemplate);
}

void KDSimpleImageView::showIcon(const QString& iconTemplate)
{
    m_iconName = iconTemplate;
    // The previous picture goes at once; the new one is decoded when drawn.
    ui::ImageView::setImage(QImage());
    m_unresolved = !iconTemplate.isEmpty();
}

void KDSimpleImageView::setImage(const QImage& image, const QString& iconName)
{
    m_iconName = iconName;
    m_unresolved = false;
    ui::ImageView::setImage(image);
}

void KDSimpleImageView::updateIcon()
{
    if (!m_iconName.isEmpty())
        showIcon(m_iconName);
}

QImage KDSimpleImageView::image() const
{
    resolveIcon();
    return ui::ImageView::image();
}

QSize KDSimpleImageView::sizeHint() const
{
    resolveIcon();
    return ui::ImageView::sizeHint();
}

void KDSimpleImageView::paintEvent(QPaintEvent* event)
{
    const bool resolving = m_unresolved;
    resolveIcon();
    // Showing the picture asks for a repaint, which Qt posts for later while
    // a paint is under way; this paint already draws it.
    if (resolving)
        QCoreApplication::removePostedEvents(this, QEvent::UpdateLater);
    ui::ImageView::paintEvent(event);
}

void KDSimpleImageView::resolveIcon() const
{
    if (!m_unresolved)
        return;
    m_unresolved = false;
    // The picture is part of what the view shows, decoded late; the view
    // itself is not changed in any way a caller could see.
    const_cast<KDSimpleImageView*>(this)->ui::ImageView::setImage(KDIconsManager::create(m_iconName));
}
