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

    // The kind of media shown (0 music, 1 videos, 2 images), one value for
    // the whole process; 0 at start, not kept across launches.
    static int state();
    static void setState(int state);

private:
    QString m_folder;
};
