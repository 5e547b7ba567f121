#include "library/KDDownloaderUI.h"

KDDownloaderUI::KDDownloaderUI(QObject* parent)
    : ui::ViewController(parent)
{
    setTitle(tr("Downloads"));
}
