#pragma once
// A home as the real program leaves it, read by this test's own stores: what
// an earlier run stored, the documents the user adds to favourites, the steps
// that change settings and passwords through the program's screens, and what
// the next start of the program finds.

#include "access/KDCustomServer.h"
#include "access/KDCustomServersList.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "support/DrivenProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace storedhome {

inline const QString kServerName = QStringLiteral("Stored FTP");
inline const QString kServerPassword = QStringLiteral("s3cret-unsaved");

inline QString preferencesFile(const QString& home)
{
    return home + QStringLiteral("/Library/Preferences/com.vantroc.Vantroc.plist");
}

inline QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stores of this process read `home`, as the next start of the program does.
class InHome {
public:
    explicit InHome(const QString& home)
        : m_previous(foundation::AppHome::path())
    {
        foundation::AppHome::setPath(home);
        reset();
    }
    ~InHome()
    {
        reset();
        foundation::AppHome::setPath(m_previous);
    }
    InHome(const InHome&) = delete;
    InHome& operator=(const InHome&) = delete;

private:
    static void reset()
    {
        KDFavorites::resetShared();
        KDCustomServersList::resetShared();
        security::Keychain::resetShared();
        foundation::UserDefaults::resetStandardUserDefaults();
    }
    QString m_previous;
};

// What an earlier run left in the home: a setting, a stored secret, and three
// documents of 256 KiB.
inline void populate(const QString& home)
{
    for (const char* name : {"first.bin", "mid.bin", "zlast.bin"}) {
        const QString path = home + "/Documents/" + QLatin1String(name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(QByteArray(256 * 1024, 'v')) == 256 * 1024);
    }
    InHome in(home);
    foundation::UserDefaults::standardUserDefaults().setObject(QStringLiteral("kept"), QStringLiteral("EarlierSetting"));
    ASSERT_TRUE(foundation::UserDefaults::standardUserDefaults().synchronize());
    ASSERT_TRUE(security::Keychain::shared().setPassword(QStringLiteral("Earlier"), QStringLiteral("account"),
                                                         QStringLiteral("earlier secret")));
}

struct Stored {
    QStringList favourites;
    KDCustomServerPtr server; // the one named kServerName
    QString password;         // its password in the keychain
    QString earlierSetting;
    QString earlierSecret;
};

inline Stored storedIn(const QString& home)
{
    InHome in(home);
    Stored stored;
    for (const KDMediaInfoPtr& info : KDFavorites::shared().favorites())
        stored.favourites << info->filename();
    for (const KDCustomServerPtr& server : KDCustomServersList::shared().servers()) {
        if (server->name() == kServerName)
            stored.server = server;
    }
    security::Keychain& keychain = security::Keychain::shared();
    if (stored.server)
        stored.password = keychain.password(KDCustomServersList::keychainService(), stored.server->uuid());
    stored.earlierSetting = foundation::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("EarlierSetting"));
    stored.earlierSecret = keychain.password(QStringLiteral("Earlier"), QStringLiteral("account"));
    return stored;
}

// The user adds `name` of Documents (Videos in the home menu) to the favourites
// from the row's commands; the program confirms it.
inline void addFavourite(testsupport::DrivenProgram& program, const QString& name)
{
    ASSERT_EQ(program.run({"click", "Videos"}), "ok");
    ASSERT_EQ(program.run({"rightclick", name}), "ok");
    ASSERT_EQ(program.run({"click", "Add to Favorites"}), "ok");
    ASSERT_EQ(program.run({"wait", "'" + name + "' added"}), "ok");
}

// The user adds an FTP server with a password from the servers screen's form.
inline void addServer(testsupport::DrivenProgram& program)
{
    ASSERT_EQ(program.run({"click", "Home"}), "ok");
    ASSERT_EQ(program.run({"click", "Servers"}), "ok");
    ASSERT_EQ(program.run({"click", "Add"}), "ok");
    ASSERT_EQ(program.run({"click", "FTP"}), "ok");
    ASSERT_EQ(program.run({"field", "0", "127.0.0.1:2121"}), "ok");
    ASSERT_EQ(program.run({"field", "1", "viewer"}), "ok");
    ASSERT_EQ(program.run({"field", "2", kServerPassword}), "ok");
    ASSERT_EQ(program.run({"field", "3", kServerName}), "ok");
    ASSERT_EQ(program.run({"click", "Save"}), "ok");
    ASSERT_EQ(program.run({"wait", kServerName}), "ok");
}

// The alert's text as the user reads it (the zero-width spaces that let long
// names wrap left out).
inline QString readable(const QString& text)
{
    QString out = text;
    return out.remove(QChar(0x200B));
}

} // namespace storedhome
