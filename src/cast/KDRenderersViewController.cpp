#include "cast/KDRenderersViewController.h"

KDRenderersViewController::KDRenderersViewController(QObject* parent)
    : ui::ViewController(parent)
{
    setTitle(tr("Play On:"));
    setPreferredContentSize(QSizeF(320, 350));
}
