#include "cast/KDChromecastVideoPlayer.h"

#include "cast/KDRenderer.h"
#include "model/KDMediaInfo.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <QWidget>

ui::NavigationController* KDChromecastVideoPlayer::playerWithRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                                                      const std::shared_ptr<KDMediaInfo>& media)
{
    auto* screen = new KDChromecastVideoPlayer(renderer, media);
    auto* navigation = new ui::NavigationController(screen);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    return navigation;
}

KDChromecastVideoPlayer::KDChromecastVideoPlayer(std::shared_ptr<KDRenderer> renderer,
                                                 std::shared_ptr<KDMediaInfo> media)
    : m_renderer(std::move(renderer)), m_media(std::move(media))
{
    setTitle(m_media ? m_media->title() : QString());
}

void KDChromecastVideoPlayer::viewDidLoad()
{
    auto* label = new ui::Label(view());
    label->setText(m_renderer ? m_renderer->name() : QString());
    label->setGeometry(20, 20, 400, 40);
}
