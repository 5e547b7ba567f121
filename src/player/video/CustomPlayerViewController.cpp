/*
 * Allows rotation by device type and by the stored orientation lock, and broadcasts a notification
 * whenever the screen is about to disappear. The posting does not check what caused the
 * disappearance, so KDMoviePlayer stops observing before it dismisses the screen itself.
 */
#include "player/video/CustomPlayerViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "player/video/KDVLCVideoPlayerSettings.h"

CustomPlayerViewController::CustomPlayerViewController(QObject* parent) : media::PlayerViewController(parent) {}

QString CustomPlayerViewController::didPressDoneButtonNotification()
{
    return QStringLiteral("CustomPlayerDidPressDoneButtonNotification");
}

Qt::ScreenOrientations CustomPlayerViewController::supportedInterfaceOrientations() const
{
    if (ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad)
        return Qt::PortraitOrientation | Qt::InvertedPortraitOrientation | Qt::LandscapeOrientation |
               Qt::InvertedLandscapeOrientation;
    // A stored value that matches no known orientation gives an empty result here and is treated
    // as automatic.
    const auto lock = KDVLCVideoPlayerSettings::orientationFromRawValue(KDVLCVideoPlayerSettings::orientation());
    return KDVLCVideoPlayerSettings::supportedOrientations(
        lock.value_or(KDVLCVideoPlayerSettings::Orientation::automatic));
}

void CustomPlayerViewController::viewWillDisappear(bool animated)
{
    // Observers run before the base class handles the disappearance.
    foundation::NotificationCenter::defaultCenter().postNotification(didPressDoneButtonNotification(), nullptr);
    media::PlayerViewController::viewWillDisappear(animated);
}
