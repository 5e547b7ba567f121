#include "cast/KDChromecastMusicPlayerUI.h"

KDChromecastMusicPlayerUI::KDChromecastMusicPlayerUI(QObject* parent) : ui::ViewController(parent)
{
    setTitle(tr("Music Player"));
}
