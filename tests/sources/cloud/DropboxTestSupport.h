#pragma once

// Shared pieces of the Dropbox tests: the program's settings pointed at a
// fake service, and a sign-in through the manager as the add command runs it.

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "platform/foundation/UserDefaults.h"
#include "servers/FakeDropbox.h"

#include <QTest>

#include <optional>

namespace dropboxtest {

constexpr const char* kAppKey = "app-key-15chars";
constexpr const char* kAccountId = "dbid:AAH4f99";

// Starts `fake` with the test account and points the app key and every
// service address of the program at it.
inline bool startAndPointAt(FakeDropbox& fake)
{
    if (!fake.start())
        return false;
    fake.setAppKey(QString::fromLatin1(kAppKey));
    fake.setAccount(QString::fromLatin1(kAccountId), QStringLiteral("Ann Example"), QStringLiteral("ann@example.org"));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QString::fromLatin1(kAppKey), KNDropboxManager::appKeySetting());
    defaults.setInteger(0, KNDropboxManager::redirectPortSetting());
    for (const QString& key : {KNDropboxManager::webURLSetting(), KNDropboxManager::apiURLSetting(),
                               KNDropboxManager::contentURLSetting()})
        defaults.setObject(fake.baseUrl().toString(), key);
    return true;
}

// Runs a sign-in through the manager and waits for its result; nothing when
// none came in time.
inline std::optional<cloud::DropboxAuthResult> signIn(int waitMs = 20000)
{
    std::optional<cloud::DropboxAuthResult> result;
    KNDropboxManager::shared().authorize(nullptr, [&](const cloud::DropboxAuthResult& r) { result = r; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, waitMs);
    return result;
}

} // namespace dropboxtest
