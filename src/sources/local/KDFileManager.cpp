#include "sources/local/KDFileManager.h"

namespace {
int s_state = 0;
}

int KDFileManager::state()
{
    return s_state;
}

void KDFileManager::setState(int state)
{
    s_state = state;
}

KDFileManager::KDFileManager(const QString& folder, QObject* parent)
    : ui::ViewController(parent)
    , m_folder(folder)
{
    setTitle(folder.isEmpty() ? tr("Documents") : folder);
    setPreferredContentSize(QSizeF(600, 600));
}
