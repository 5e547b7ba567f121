/*
 * Shows a cover picture, an icon template or a spinner, and moves between them as a cover loads.
 * setCoverArt starts from reset and then shows what the cover's state allows; only a cover still
 * loading is kept, with one signal connection, until coverStateChanged ends the wait. The stored
 * icon name tells updateIcon whether the shown image came from a template and must be resolved
 * again when the icon set changes. Changes of the mini icon go out through the delegate.
 */
#include "browser/KDCoverImageView.h"

#include "model/KDIconsManager.h"
#include "model/KNCoverArt.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicator.h"

QString KDCoverImageView::waitIcon()
{
    return QStringLiteral("%wait%");
}

KDCoverImageView::KDCoverImageView(QWidget* parent)
    : ui::ImageView(parent)
{
    setContentMode(ContentMode::AspectFit);
    setup();
}

KDCoverImageView::~KDCoverImageView()
{
    // Both registrations carry a lambda that captures this object, so they end here before its
    // members go.
    QObject::disconnect(m_stateConnection);
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void KDCoverImageView::setup()
{
    setClipsToBounds(true);
    m_activityIndicator = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Large, this);
    m_activityIndicator->setColor(Qt::white);
    m_activityIndicator->setHidesWhenStopped(true);
    m_activityIndicator->stopAnimating();
    centreIndicator();
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDIconsManager::iconsSetChangedNotification(), nullptr,
        [this](const foundation::Notification&) { updateIcon(); }, this);
}

void KDCoverImageView::resizeEvent(QResizeEvent* event)
{
    ui::ImageView::resizeEvent(event);
    centreIndicator();
}

void KDCoverImageView::centreIndicator()
{
    const QSize size = m_activityIndicator->sizeHint();
    m_activityIndicator->setGeometry(QRect(QPoint(width() / 2 - size.width() / 2, height() / 2 - size.height() / 2),
                                           size));
}

// The name is stored with the image because updateIcon goes by it: cover pictures pass a null name
// and so survive an icon-set change.
void KDCoverImageView::setImage(const QImage& image, const QString& iconName)
{
    m_iconName = iconName;
    ui::ImageView::setImage(image);
}

void KDCoverImageView::showIcon(const QString& icon)
{
    setImage(KDIconsManager::create(icon), icon);
}

void KDCoverImageView::tellMiniIcon(const QString& miniIcon)
{
    if (m_delegate)
        m_delegate->coverImageViewShowMiniIcon(miniIcon);
}

void KDCoverImageView::stopObserving()
{
    QObject::disconnect(m_stateConnection);
    m_stateConnection = {};
}

void KDCoverImageView::setCoverArt(const std::shared_ptr<KNCoverArt>& coverArt, const QString& icon)
{
    reset();
    // The wait template wins over a cover passed along with it: the cover is not loaded, and the
    // spinner runs until a later call stops it.
    if (icon == waitIcon()) {
        m_activityIndicator->startAnimating();
        return;
    }
    if (!coverArt) {
        showIcon(icon);
        tellMiniIcon(QString());
        return;
    }

    // Loading is requested before the state is read, so the switch acts on the state after the
    // request.
    coverArt->load();
    switch (coverArt->state()) {
    case KNCoverArt::StateLoaded: {
        const QImage picture = KDIconsManager::create(coverArt->file());
        if (!picture.isNull()) {
            setImage(picture, QString());
            tellMiniIcon(coverArt->miniIcon());
        } else {
            showIcon(icon);
            tellMiniIcon(QString());
        }
        m_activityIndicator->stopAnimating();
        break;
    }
    case KNCoverArt::StateLoading:
        // The icon stands in until the cover arrives, and stays if loading fails. The reset above
        // has already cut the connection to an earlier cover, so a late signal from that one
        // cannot replace this row's image.
        showIcon(icon);
        tellMiniIcon(QString());
        m_activityIndicator->startAnimating();
        m_coverArt = coverArt;
        m_stateConnection = connect(coverArt.get(), &KNCoverArt::stateChanged, this,
                                    [this](int state) { coverStateChanged(state); });
        break;
    default:
        showIcon(icon);
        tellMiniIcon(QString());
        m_activityIndicator->stopAnimating();
        break;
    }
}

void KDCoverImageView::coverStateChanged(int state)
{
    // Other states keep the wait going; loaded and failed both end it.
    if (!m_coverArt || (state != KNCoverArt::StateLoaded && state != KNCoverArt::StateFailed))
        return;
    m_activityIndicator->stopAnimating();
    if (state == KNCoverArt::StateLoaded) {
        // A cover whose picture cannot be read keeps the icon and no mini icon,
        // as when the cover was already loaded at setCoverArt().
        const QImage picture = KDIconsManager::create(m_coverArt->file());
        if (!picture.isNull()) {
            setImage(picture, QString());
            tellMiniIcon(m_coverArt->miniIcon());
        }
    }
    stopObserving();
    m_coverArt.reset();
}

void KDCoverImageView::reset()
{
    // The connection goes first, so the cover being dropped can no longer change the view.
    stopObserving();
    m_coverArt.reset();
    m_iconName = QString();
    ui::ImageView::setImage(QImage());
    tellMiniIcon(QString());
    m_activityIndicator->stopAnimating();
}

void KDCoverImageView::showProgress()
{
    reset();
    // Must follow reset, which stops the indicator.
    m_activityIndicator->startAnimating();
}

void KDCoverImageView::updateIcon()
{
    if (!m_iconName.isEmpty())
        ui::ImageView::setImage(KDIconsManager::create(m_iconName));
}
