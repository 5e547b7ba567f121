#include "cast/RemoteMoviePlayer.h"

#include "cast/KDRenderer.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Label.h"

#include <QWidget>

RemoteMoviePlayer::RemoteMoviePlayer()
{
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

void RemoteMoviePlayer::playOn(const std::shared_ptr<KDRenderer>& renderer, const KNURLPtr& url, const QString& name,
                               const QString& didl)
{
    if (!url)
        return;
    m_renderer = renderer;
    m_url = url;
    m_name = name;
    m_didl = didl;
    setTitle(name);
    if (ui::ViewController* top = KNUtils::topViewController())
        top->presentViewController(this, true);
}

QString RemoteMoviePlayer::infoText() const
{
    return foundation::localized("Playing on %@").replace(QStringLiteral("%@"),
                                                          m_renderer ? m_renderer->name() : QString());
}

void RemoteMoviePlayer::viewDidLoad()
{
    auto* info = new ui::Label(view());
    info->setText(infoText());
    info->setGeometry(20, 20, 400, 40);
    auto* name = new ui::Label(view());
    name->setText(m_name);
    name->setGeometry(20, 70, 400, 40);
}
