/*
 * Runs a looping logo from a single timer, whose running state doubles as the animation flag;
 * starting, ticking and stopping all pick their picture through one helper.
 */
#include "cast/KDChromecastProgressButton.h"

#include "model/KDIconsManager.h"

#include <QTimer>

KDChromecastProgressButton::KDChromecastProgressButton(QWidget* parent) : ui::ImageView(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The counter runs 0 to 3 and step 3 maps back to frame 1, so the pictures go 0, 1, 2, 1
        // and then 0 again.
        m_progress = (m_progress + 1) % 4;
        showFrame(m_progress < 3 ? m_progress : m_progress - 2);
    });
    showFrame(-1);
}

bool KDChromecastProgressButton::isAnimating() const
{
    return m_timer->isActive();
}

void KDChromecastProgressButton::startAnimating()
{
    // A repeated start leaves the running cycle where it is.
    if (m_timer->isActive())
        return;
    m_progress = 0;
    showFrame(0);
    m_timer->start();
}

void KDChromecastProgressButton::stopAnimating()
{
    m_timer->stop();
    showFrame(-1);
}

void KDChromecastProgressButton::showFrame(int frame)
{
    m_frame = frame;
    const QString name = frame < 0 ? QStringLiteral("Connected") : QStringLiteral("Connecting%1").arg(frame);
    setImage(KDIconsManager::create(QStringLiteral("%ResourcesNamed%/Controllers/Chromecast/VideoPlayer/") + name));
}
