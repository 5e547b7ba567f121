#include "platform/media/PlayerViewController.h"

#include "platform/media/MediaModule.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/ui/EscapeButton.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <cmath>

namespace media {

namespace {

QString clockText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const qint64 s = qint64(seconds);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

constexpr int kBarHeight = 44;
constexpr int kMargin = 12;

} // namespace

PlayerViewController::PlayerViewController(QObject* parent) : ui::ViewController(parent)
{
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

PlayerViewController::~PlayerViewController()
{
    if (m_player)
        m_player->setVideoOutput(nullptr);
}

void PlayerViewController::setPlayer(Player* player)
{
    if (player == m_player)
        return;
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    if (m_player)
        m_player->setVideoOutput(nullptr);
    m_player = player;
    if (isViewLoaded())
        connectPlayer();
}

void PlayerViewController::done()
{
    dismissViewControllerAnimated(true);
}

void PlayerViewController::viewDidLoad()
{
    QWidget* root = view();
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    root->setPalette(palette);

    m_videoWidget = createVideoWidget(root);

    m_bar = new QWidget(root);
    m_playPauseButton = new QPushButton(m_bar);
    m_slider = new QSlider(Qt::Horizontal, m_bar);
    m_slider->setRange(0, 0);
    m_timeLabel = new QLabel(m_bar);
    m_timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_doneButton = new QPushButton(tr("Done"), root);
    ui::setEscapeButton(m_doneButton);

    connect(m_doneButton, &QPushButton::clicked, this, &PlayerViewController::done);
    connect(m_playPauseButton, &QPushButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->timeControlStatus() == Player::TimeControlStatus::paused)
            m_player->play();
        else
            m_player->pause();
    });
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) {
        if (m_player)
            m_player->seek(value);
    });

    connectPlayer();
    refreshControls();
}

void PlayerViewController::viewDidLayoutSubviews()
{
    if (!m_videoWidget)
        return;
    const QRect bounds = view()->rect();
    m_videoWidget->setGeometry(bounds);
    m_doneButton->setGeometry(kMargin, kMargin, 72, 32);
    m_bar->setGeometry(0, bounds.height() - kBarHeight, bounds.width(), kBarHeight);
    const int labelWidth = 120;
    m_playPauseButton->setGeometry(kMargin, 6, 72, 32);
    m_timeLabel->setGeometry(bounds.width() - kMargin - labelWidth, 6, labelWidth, 32);
    const int sliderX = kMargin + 72 + kMargin;
    m_slider->setGeometry(sliderX, 6, qMax(0, bounds.width() - sliderX - labelWidth - 2 * kMargin), 32);
}

void PlayerViewController::connectPlayer()
{
    if (!m_player || !m_videoWidget)
        return;
    m_player->setVideoOutput(m_videoWidget);
    m_connections << connect(m_player, &Player::timeControlStatusChanged, this, &PlayerViewController::refreshControls)
                  << connect(m_player, &Player::currentTimeChanged, this, &PlayerViewController::refreshControls)
                  << connect(m_player, &Player::durationChanged, this, &PlayerViewController::refreshControls);
}

void PlayerViewController::refreshControls()
{
    if (!m_playPauseButton)
        return;
    const bool playing = m_player && m_player->timeControlStatus() != Player::TimeControlStatus::paused;
    m_playPauseButton->setText(playing ? tr("Pause") : tr("Play"));
    const double duration = m_player ? m_player->duration() : 0;
    const double time = m_player ? m_player->currentTime() : 0;
    if (!m_slider->isSliderDown()) {
        m_slider->setRange(0, int(duration));
        m_slider->setValue(int(time));
    }
    m_timeLabel->setText(clockText(time) + QStringLiteral(" / ") + clockText(duration));
}

} // namespace media
