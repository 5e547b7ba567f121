#pragma once
// Shared pieces of the FTP tests: a private home whose keychain is held in
// memory, a manual FTP server record for a running test server, and a list
// stand-in that records what a loader delivers.
#include "access/KDCustomServersList.h"
#include "browser/KDPlainLoader.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "servers/FtpServer.h"
#include "support/DrippingFtpServer.h"
#include "support/FakeKeychainStore.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace ftptest {

constexpr int kWait = 30000;

class FTPFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        KDCustomServersList::resetShared();
        foundation::UserDefaults::resetStandardUserDefaults();
        testsupport::FakeKeychainStore::install();
    }
    void TearDown() override
    {
        KDCustomServersList::resetShared();
        security::Keychain::resetShared();
        home.reset();
    }

    // A manual FTP server for `server`: anonymous, or its user and password.
    static QString addServer(const testservers::FtpServer& server, bool withUser)
    {
        return addServer(server.hostField(), withUser ? testservers::FtpServer::user() : QString(),
                         withUser ? testservers::FtpServer::password() : QString());
    }
    // An anonymous manual FTP server for a server of the test's own.
    static QString addServer(const DrippingFtpServer& server) { return addServer(server.hostField(), {}, {}); }
    static QString addServer(const QString& hostField, const QString& user, const QString& password)
    {
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, hostField, QStringLiteral("Test"),
                                                        user, password);
        return KDCustomServersList::shared().servers().constLast()->uuid();
    }
    // Whether every connection to `server` is closed within 10 s.
    static bool allClosed(const DrippingFtpServer& server)
    {
        return QTest::qWaitFor(
            [&] { return server.openDataConnections() == 0 && server.openControlConnections() == 0; }, 10000);
    }

    std::unique_ptr<testsupport::TestHome> home;
};

// Records what a loader delivers, on the main thread.
class RecordingList : public KDPlainLoaderDelegate {
public:
    void attach(const KDPlainLoaderPtr& loader)
    {
        current = loader;
        loader->setDelegate(this);
        loader->start();
    }
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override
    {
        EXPECT_TRUE(QThread::currentThread() == qApp->thread());
        ++batches;
        rows.append(items);
    }
    void loaderResultUpdated() override { EXPECT_TRUE(QThread::currentThread() == qApp->thread()); }
    void loaderReinitWithLoader(KDPlainLoaderPtr) override {}

    bool waitFinished() const
    {
        return QTest::qWaitFor([this] { return current->result() != KDLoaderResultLoading; }, kWait);
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& row : rows)
            out << row->name();
        return out;
    }

    KDPlainLoaderPtr current;
    QList<KDListViewElementPtr> rows;
    int batches = 0;
};

} // namespace ftptest
