#pragma once

#include "platform/ui/ViewController.h"

#include <QString>

// The file manager of the Documents folder. `folder` is relative to
// Documents; a null or empty folder is the root, titled "Documents".
class KDFileManager : public ui::ViewController {
    Q_OBJECT
public:
    explicit KDFileManager(const QString& folder = QString(), QObject* parent = nullptr);

    QString folder() const { return m_folder; }

private:
    QString m_folder;
};
