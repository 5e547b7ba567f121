#include "player/music/KDiTunesMusicPlayerUI.h"

KDiTunesMusicPlayerUI::KDiTunesMusicPlayerUI(QObject* parent) : ui::ViewController(parent)
{
    setTitle(tr("Music Player"));
}
