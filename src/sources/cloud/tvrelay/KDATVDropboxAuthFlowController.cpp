/*
 * Supplies the Dropbox part of the flow: it starts the television-mode sign-in, sorts its redirect
 * into cancelled or answered, and passes on either a cancel or the message built from the redirect
 * and its accompanying values.
 */
#include "sources/cloud/tvrelay/KDATVDropboxAuthFlowController.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "platform/cloud/OAuthWire.h"
#include "platform/foundation/Localization.h"
#include "sources/cloud/tvrelay/KNP2PUtils.h"

#include <optional>

namespace {

// Only a null string counts as absent; an empty but non-null one is passed on as a value.
std::optional<QString> present(const QString& value)
{
    return value.isNull() ? std::nullopt : std::optional<QString>(value);
}

// The user turned the sign-in down: the service's "/cancel" address, or a
// redirect with an error in place of a code.
bool isCancel(const QUrl& redirect)
{
    // The address must end in "/cancel" exactly; with a query behind it, as in "/cancel?a=b", only
    // an error in the answer makes it a cancel.
    return redirect.toString().endsWith(QLatin1String("/cancel"))
           || !cloud::parseAuthorizationAnswer(redirect).error.isNull();
}

} // namespace

std::shared_ptr<KDATVDropboxAuthFlowController> KDATVDropboxAuthFlowController::create()
{
    return std::shared_ptr<KDATVDropboxAuthFlowController>(new KDATVDropboxAuthFlowController);
}

QString KDATVDropboxAuthFlowController::serviceName() const
{
    return foundation::localized("Dropbox");
}

void KDATVDropboxAuthFlowController::signIn(ui::ViewController* presenting, SignInCompletion done)
{
    KNDropboxManager::shared().authorizeForTV(presenting, [done](const QUrl& redirect, const QString& nonce,
                                                                 const QString& csrfState, const QString& codeVerifier,
                                                                 const QString& state) {
        if (isCancel(redirect)) {
            // The first value is the cancelled flag; it makes the flow go back to the list without
            // looking at the message.
            done({true, QString()});
            return;
        }
        done({false, KNP2PUtils::dropboxMessage(redirect, present(nonce), present(csrfState), present(codeVerifier),
                                                present(state))});
    });
}
