/*
 * Shows the volume of the current Cast session on a slider and matches a picture to the level.
 * loadView fills the slider from the session; after that, a slider change runs
 * onSliderValueChanged, which passes the level to the session, swaps the picture and tells
 * observers. The session is looked up at each use and not stored, so the screen still loads, at
 * level 0, when there is none.
 */
#include "cast/KDChromecastVolumeController.h"

#include "model/KDIconsManager.h"
#include "platform/cast/CastSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "settings/KDSettingsScreenSupport.h"

#include <QHBoxLayout>
#include <QWidget>

QString KDChromecastVolumeController::volumeChangedNotification()
{
    return QStringLiteral("KDChromecastVolumeChangedNotification");
}

// Each limit belongs to the lower step: 0.05 gives 0 and 0.06 gives 1, 0.8 gives 2 and 0.81 gives
// 3. Levels below 0 or above 1 still give 0 and 3.
int KDChromecastVolumeController::iconForVolume(double volume)
{
    if (volume <= 0.05)
        return 0;
    if (volume <= 0.4)
        return 1;
    if (volume <= 0.8)
        return 2;
    return 3;
}

QString KDChromecastVolumeController::imageNameForVolume(double volume)
{
    return QStringLiteral("Controllers/Chromecast/VideoPlayer/Volume%1").arg(iconForVolume(volume));
}

KDChromecastVolumeController::KDChromecastVolumeController(QObject* parent) : ui::ViewController(parent)
{
    setPreferredContentSize(QSizeF(320, 80));
}

QWidget* KDChromecastVolumeController::loadView()
{
    auto* view = new QWidget;
    view->setStyleSheet(QStringLiteral("background-color: #333333;"));
    auto* layout = new QHBoxLayout(view);
    m_volumeButton = new ui::ImageView(view);
    m_volumeButton->setFixedSize(32, 32);
    m_slider = new ui::Slider(view);
    m_slider->setRange(0, 1);
    layout->addWidget(m_volumeButton);
    layout->addWidget(m_slider, 1);
    cast::Session* session = cast::SessionManager::shared().currentSession();
    const double level = session ? session->currentDeviceVolume() : 0;
    m_slider->setValue(float(level));
    updateVolume(level);
    setTitle(session ? session->device().friendlyName : QString());
    // Connected after the initial setValue, so that filling in the session's level neither sends
    // it back to the device nor posts a notification.
    connect(m_slider, &ui::Slider::valueChanged, this, [this] { onSliderValueChanged(); });
    setRightBarButton(KDSettingsScreens::makeDoneButton(this, [this] { onDone(); }));
    return view;
}

void KDChromecastVolumeController::onSliderValueChanged()
{
    const double level = m_slider->value();
    if (cast::Session* session = cast::SessionManager::shared().currentSession())
        session->setDeviceVolume(float(level));
    // Picture and notification follow the slider even when no session took the level.
    updateVolume(level);
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(volumeChangedNotification(),
                                                                              QVariant(level), this);
}

void KDChromecastVolumeController::updateVolume(double level)
{
    m_imageName = imageNameForVolume(level);
    if (m_volumeButton)
        m_volumeButton->setImage(KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + m_imageName));
}

void KDChromecastVolumeController::onDone()
{
    dismissViewControllerAnimated(true);
}
