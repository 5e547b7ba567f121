#pragma once

#include <QString>

// The logins remembered for discovered SMB hosts, in the keychain layer
// (KDRSSecrets): "[SMBAuto]<HOST>[User]" holds the user, or "[Anonymous]"
// for a host always opened anonymously, and "[SMBAuto]<HOST>[Password]" the
// password, with the host upper-cased. Values never go to a log. Headless;
// main thread (the keychain layer's thread).
class KNSMBLoginStore {
public:
    // The remembered user of the host; null when none, empty or anonymous.
    static QString userForHost(const QString& host);
    // The remembered password; null when the user is none, empty or
    // anonymous, or when no non-empty password is remembered.
    static QString passwordForHost(const QString& host);

    // What the two items hold as stored: the user may be the anonymous
    // marker; null when nothing is stored.
    static QString storedUser(const QString& host);
    static QString storedPassword(const QString& host);

    // Remembers `user` with `password` for the host; an empty user makes the
    // host one always opened anonymously, an empty password forgets any.
    static void remember(const QString& host, const QString& user, const QString& password);
    // Forgets both items of the host.
    static void forget(const QString& host);

    static QString userKey(const QString& host);     // "[SMBAuto]<HOST>[User]"
    static QString passwordKey(const QString& host); // "[SMBAuto]<HOST>[Password]"
    static QString anonymousMarker();                // "[Anonymous]"
};
