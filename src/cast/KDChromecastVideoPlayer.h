#pragma once
#include "platform/ui/ViewController.h"

#include <memory>

class KDRenderer;
class KDMediaInfo;
namespace ui {
class NavigationController;
}

// The screen of a video playing on a Cast device. For now it shows which
// video plays where; the Cast session itself is not driven from here yet.
class KDChromecastVideoPlayer : public ui::ViewController {
    Q_OBJECT
public:
    // A full-screen navigation controller whose root is the screen for
    // `media` on `renderer`; the caller presents it.
    static ui::NavigationController* playerWithRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                                        const std::shared_ptr<KDMediaInfo>& media);

    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }
    std::shared_ptr<KDMediaInfo> media() const { return m_media; }

protected:
    void viewDidLoad() override;

private:
    KDChromecastVideoPlayer(std::shared_ptr<KDRenderer> renderer, std::shared_ptr<KDMediaInfo> media);

    std::shared_ptr<KDRenderer> m_renderer;
    std::shared_ptr<KDMediaInfo> m_media;
};
