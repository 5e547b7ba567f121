#pragma once

// What the Google Drive, OneDrive and account-command tests share: a
// notification recorder, a loader delegate that keeps the rows, a log
// capture, and the check that no secret of a fake lies in the home.

#include "browser/KDPlainLoader.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileWriteQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/security/KeychainFileStore.h"

#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace cloudtest {

// The values posted under `name` while it lives.
class Recorder {
public:
    explicit Recorder(const QString& name)
    {
        foundation::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const foundation::Notification& n) { values.append(n.value); }, this);
    }
    ~Recorder() { foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    QVariantList values;
};

class Rows : public KDPlainLoaderDelegate {
public:
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { batches.append(items); }
    void loaderResultUpdated() override { ++updates; }
    void loaderReinitWithLoader(KDPlainLoaderPtr loader) override { fresh = loader; }
    QList<KDListViewElementPtr> all() const
    {
        QList<KDListViewElementPtr> rows;
        for (const auto& batch : batches)
            rows += batch;
        return rows;
    }
    KDListViewElementPtr named(const QString& name) const
    {
        for (const auto& row : all())
            if (row->name() == name)
                return row;
        return nullptr;
    }
    QList<QList<KDListViewElementPtr>> batches;
    int updates = 0;
    KDPlainLoaderPtr fresh;
};

// Every log line while it lives.
class LogCapture {
public:
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::capture); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList& lines()
    {
        static QStringList value;
        return value;
    }

private:
    static void capture(QtMsgType, const QMessageLogContext&, const QString& message) { lines().append(message); }
    QtMessageHandler m_previous = nullptr;
};

// No file of the home outside the keychain's own store, and no log line,
// holds any of `secrets`.
inline void expectNoSecretOutsideKeychain(const QString& home, const QList<QByteArray>& secrets, const QString& log)
{
    // A save still being written has a temporary file that its rename takes
    // away while the folder is read: every queued save ends first.
    foundation::FileWriteQueue::flushAll();
    const QString keychainFolder = security::KeychainFileStore::folderIn(foundation::AppHome::libraryPath());
    QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(keychainFolder))
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray content = f.readAll();
        for (const QByteArray& secret : secrets)
            EXPECT_FALSE(content.contains(secret)) << path.toStdString() << " holds " << secret.constData();
    }
    for (const QByteArray& secret : secrets)
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret.constData();
}

} // namespace cloudtest
