#include "sources/local/KDFileManager.h"

KDFileManager::KDFileManager(const QString& folder, QObject* parent)
    : ui::ViewController(parent)
    , m_folder(folder)
{
    setTitle(folder.isEmpty() ? tr("Documents") : folder);
    setPreferredContentSize(QSizeF(600, 600));
}
