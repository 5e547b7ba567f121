#pragma once

#include "platform/security/KeychainStore.h"

#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>

namespace security {

// Secrets in one JSON file that only the user may read (file mode 0600 in a
// folder of mode 0700). The file is replaced atomically on every change; a
// damaged or unreadable file reads as holding nothing.
class KeychainFileStore : public KeychainStore {
public:
    // `folder` is created (mode 0700) on the first write.
    explicit KeychainFileStore(const QString& folder);

    bool setPassword(const QString& service, const QString& account, const QString& secret) override;
    QString password(const QString& service, const QString& account) override;
    bool deletePassword(const QString& service, const QString& account) override;
    bool isFileStore() const override { return true; }

    QString filePath() const { return m_filePath; }
    // The folder below a home's Library folder where the file lives.
    static QString folderIn(const QString& libraryPath);

private:
    using Key = QPair<QString, QString>; // service, account
    void load();
    bool write(const QMap<Key, QString>& items);

    QString m_folder;
    QString m_filePath;
    QMap<Key, QString> m_items;
    QMutex m_mutex;
};

} // namespace security
