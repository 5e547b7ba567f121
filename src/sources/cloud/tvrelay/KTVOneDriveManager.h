#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QUrl>

#include <functional>
#include <memory>

namespace cloud {
class BrowserCodeFlow;
}
namespace ui {
class ViewController;
}

// The OneDrive sign-in done for the television: the OpenID Connect code flow
// with PKCE against the Microsoft identity platform's "common" tenant
// (version 2.0 authorize and token endpoints on the host of the setting
// "KDOneDriveAuthorityURL"), with the client id of the phone's own OneDrive
// sign-in ("KDOneDriveClientID") and the scopes "openid", "profile",
// "offline_access", "User.Read", "Files.Read". The sign-in page opens in the
// system browser; its redirect (standing for "msauth.com.vantroc://auth/")
// comes back to a loopback listener that hands it straight to this sign-in,
// never through the application's address hand-over.
//
// A successful sign-in calls the completion with the keyed archive of a
// cloud::AuthorizationSession (tokens, endpoints, client); nothing is stored
// on this device. A failed or cancelled sign-in calls nothing and shows
// nothing. The pending sign-in stays in authorizationFlow() until the next
// sign-in replaces it (its listener closes, its completion is never called).
// Main thread only.
class KTVOneDriveManager {
public:
    static KTVOneDriveManager& shared();
    static void resetShared(); // tests

    // "msauth.com.vantroc://auth/": the redirect the loopback listener stands for.
    static QString redirectAddress();
    // The version 2.0 endpoints of the "common" tenant.
    static QUrl authorizationEndpoint();
    static QUrl tokenEndpoint();

    using Completion = std::function<void(const QByteArray& archive)>;
    // Starts a sign-in, replacing any pending one. Without a client id an
    // alert names the setting and nothing starts; without a browser or a
    // loopback port an alert says so.
    void signIn(ui::ViewController* presenting, Completion completion);

    // Offers an address to the pending sign-in: true when it was its redirect
    // (the sign-in then finishes and is forgotten here).
    bool resumeAuthorizationFlowWithUrl(const QUrl& url);

    const cloud::BrowserCodeFlow* authorizationFlow() const { return m_authorizationFlow.get(); }

    KTVOneDriveManager(const KTVOneDriveManager&) = delete;
    KTVOneDriveManager& operator=(const KTVOneDriveManager&) = delete;

private:
    KTVOneDriveManager();
    ~KTVOneDriveManager();

    std::shared_ptr<cloud::BrowserCodeFlow> m_authorizationFlow;
    // The flow whose redirect came, until its token exchange ends.
    std::shared_ptr<cloud::BrowserCodeFlow> m_finishing;
    quint64 m_finishingGeneration = 0;
    // Counts started sign-ins: only the latest one reports.
    quint64 m_generation = 0;
};
