#pragma once
#include "model/KNURL.h"
#include "platform/ui/ViewController.h"

#include <memory>

class KDRenderer;
namespace ui {
class Label;
}

// The screen of a video sent to a DLNA renderer: it says on which renderer
// the video plays and shows its title. Driving the renderer is not done from
// here yet.
class RemoteMoviePlayer : public ui::ViewController {
    Q_OBJECT
public:
    RemoteMoviePlayer();

    // Nothing for a null address; otherwise presents this screen from the
    // top-most controller.
    void playOn(const std::shared_ptr<KDRenderer>& renderer, const KNURLPtr& url, const QString& name,
                const QString& didl);

    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }
    KNURLPtr url() const { return m_url; }
    QString name() const { return m_name; }
    QString didl() const { return m_didl; }
    QString infoText() const;

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<KDRenderer> m_renderer;
    KNURLPtr m_url;
    QString m_name;
    QString m_didl;
};
