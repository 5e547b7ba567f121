#pragma once

#include "platform/security/KeychainStore.h"

#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace security {

// Secrets in one JSON file that only the user may read (file mode 0600 in a
// folder of mode 0700). The file is replaced atomically on every change.
// A change whose file could not be written (a full disk) is answered with
// false and reads still give what the file holds, but the change is not
// dropped: it is kept, later changes are made on top of it, and the file is
// written again through FailedSaves (every few seconds while the program
// runs, and at quit) until it lands, then reads give it, or the store goes.
// A file that cannot be read or parsed makes every read fail (it is not taken
// for "no secrets"). It is copied aside when it is loaded, under
// "secrets.json.damaged-<time>" (mode 0600) in the same folder, and the user
// is told once (foundation::SetAsideFiles; a later load that finds that copy
// says nothing more). The next change then removes it, or, when it could not
// be copied or has changed since, moves it aside under such a name, so that
// nothing it holds is overwritten, and then starts a new file.
class KeychainFileStore : public KeychainStore {
public:
    // `folder` is created (mode 0700) on the first write.
    explicit KeychainFileStore(const QString& folder);
    // A change not in the file yet is not written any more.
    ~KeychainFileStore() override;

    bool setPassword(const QString& service, const QString& account, const QString& secret) override;
    QString password(const QString& service, const QString& account, bool* failed = nullptr) override;
    bool deletePassword(const QString& service, const QString& account) override;
    bool isFileStore() const override { return true; }

    QString filePath() const { return m_filePath; }
    // Whether the file exists but could not be read when it was loaded.
    bool isUnreadable() const;
    // The folder below a home's Library folder where the file lives.
    static QString folderIn(const QString& libraryPath);

private:
    using Key = QPair<QString, QString>; // service, account
    void load();
    bool write(const QMap<Key, QString>& items, QString* error);
    // Writes `items` as the store's contents. When that fails they are kept
    // as the unsaved contents, to be written again, and the answer is false.
    bool change(const QMap<Key, QString>& items);
    void retry();
    // Before a change: moves an unreadable file aside. False when it stays.
    bool setAsideUnreadableFile();

    QString m_folder;
    QString m_filePath;
    QMap<Key, QString> m_items;
    bool m_unreadable = false;
    QString m_unreadableReason;
    // Where the unreadable file was copied aside when it was loaded.
    QString m_keptCopy;
    // The items as changed, while the file does not hold them yet.
    std::optional<QMap<Key, QString>> m_unsaved;
    // What the retries of a failed write reach the store through.
    std::shared_ptr<KeychainFileStore*> m_self;
    mutable QMutex m_mutex;
};

} // namespace security
