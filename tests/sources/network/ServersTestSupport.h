/*
 * Gives each test a clean set of process-wide singletons and short ways to read the result the
 * loader produces. The fixture replaces the home, user defaults and keychain first, then drops the
 * shared stores, so that whatever a test touches next is built on the replacements. TearDown drops
 * the stores again before the home goes away. The static helpers turn a section of a grouped
 * result into plain lists that a test can compare, and can put a media server into the shared
 * browser.
 */
#pragma once

// Shared pieces of the servers screen tests: a private home with an
// in-memory keychain in which every store the screen reads starts empty,
// discovery kept on loopback, and look-ups of the loader's rows.
#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveServersCache.h"
#include "access/dlna/KDDLNABrowser.h"
#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB3Discoverer.h"
#include "browser/KDGroupedResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/ui/Animation.h"
#include "settings/KDGeneralSettings.h"
#include "sources/network/KDNWBrowser.h"
#include "sources/network/KDRefreshCommand.h"
#include "sources/network/KDServerListViewElement.h"
#include "sources/network/KDServersCommand.h"
#include "sources/network/KDServersLoader.h"
#include "support/FakeKeychainStore.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace serverstest {

// Runs both before and after each test. A further singleton read by the screen needs its reset
// here too, or its state carries over into the next test.
inline void resetStores()
{
    KDServersCommand::resetSharedLoader();
    KDCustomServersList::resetShared();
    KNDropboxManager::resetShared();
    KNGoogleDriveManager::resetShared();
    KDOneDriveManager::resetShared();
    KDOneDriveAuthenticationManager::resetShared();
    KDOneDriveServersCache::resetShared();
    KDNWBrowser::resetShared();
    KDDLNABrowser::resetShared();
    KNSMB3Discoverer::resetShared();
    KDGeneralSettings::resetShared();
    KDRefreshCommand::setSchedulerForTesting({});
}

class ServersFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<testsupport::TestHome>();
        foundation::UserDefaults::resetStandardUserDefaults();
        m_keychain = testsupport::FakeKeychainStore::install();
        resetStores();
        // This switch is global to the process, so TearDown has to turn it back on.
        ui::Animation::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        resetStores();
        ui::Animation::setAnimationsEnabled(true);
        security::Keychain::resetShared();
        // Lets events that are already queued run while the temporary home still exists.
        QCoreApplication::processEvents();
        m_home.reset();
    }

    static KDServersLoader& loader() { return *KDServersCommand::sharedLoader(); }
    // The section must exist, since the looked-up entry is dereferenced without a check.
    static QList<KDListViewElementPtr> rows(const KDGroupedResultPtr& result, int section)
    {
        return result->sections().value(section)->items();
    }
    // Keeps the order of the rows, so a comparison with an expected list checks the sorting as
    // well.
    static QStringList names(const KDGroupedResultPtr& result, int section)
    {
        QStringList out;
        for (const auto& row : rows(result, section))
            out << row->name();
        return out;
    }
    static QStringList details(const KDGroupedResultPtr& result, int section)
    {
        QStringList out;
        for (const auto& row : rows(result, section))
            out << row->details();
        return out;
    }
    // Returns the text shown in the section's header, not a number counted from its rows.
    static QString count(const KDGroupedResultPtr& result, int section)
    {
        return result->sections().value(section)->header()->details();
    }
    // Gives null when the row is of another type, so callers can use it to test the kind of row.
    static KDServerListViewElementPtr serverRow(const KDListViewElementPtr& row)
    {
        return std::dynamic_pointer_cast<KDServerListViewElement>(row);
    }
    // A discovered media server, online once the browser's main-thread hand-over ran.
    static void addDLNAServer(const QString& uuid, const QString& name)
    {
        KDDLNABrowser::shared().addServer(uuid, name, QString(), QStringLiteral("http://127.0.0.1:9/") + uuid);
        // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for
        // the failure itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return KDDLNABrowser::shared().isOnlineServerWithUUID(uuid); }, 5000));
    }

    std::unique_ptr<testsupport::TestHome> m_home;
    std::shared_ptr<testsupport::FakeKeychainStore::State> m_keychain;
};

} // namespace serverstest
