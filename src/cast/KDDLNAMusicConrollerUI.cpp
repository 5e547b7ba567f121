#include "cast/KDDLNAMusicConrollerUI.h"

KDDLNAMusicConrollerUI::KDDLNAMusicConrollerUI(QObject* parent) : ui::ViewController(parent)
{
    setTitle(tr("Music Player"));
}
