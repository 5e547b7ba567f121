#pragma once

#include <QString>

#include <functional>
#include <memory>

class QUrl;

// Writes a support mail: closes the presented settings, then hands a mailto:
// address with the support recipient and the subject to the desktop's mail
// program. The controller keeps itself alive (me) from the call until the
// address was handed over. Main thread only.
class KDSendEmailController : public std::enable_shared_from_this<KDSendEmailController> {
public:
    using CanSendMailCheck = std::function<bool()>;

    // The user-defaults key of the support address (preset by the general
    // default settings) and the address itself.
    static QString supportAddressKey(); // "KDGeneralSettingsSupportEmailKey"
    static QString supportAddress();

    // Whether anything on the desktop opens mailto: addresses.
    static bool canSendMail();
    // Tests: replaces the desktop's answer; an empty check restores it.
    static void setCanSendMailCheck(CanSendMailCheck check);

    // "<bundle name>: <subject>", or the subject alone without a bundle name.
    static QString mailSubject(const QString& subject);
    // mailto:<support address>?subject=<mailSubject>, every part
    // percent-encoded; an invalid address when no support address is set.
    static QUrl mailURL(const QString& subject);

    // Closes the top-most screen's presentation (the settings) and, once it
    // has closed, opens the mail. Nothing happens without a top-most screen.
    void sendWithSubject(const QString& subject);

    // True from sendWithSubject until the mail was handed over.
    bool isSending() const { return me != nullptr; }

private:
    void mailComposeControllerDidFinish();

    std::shared_ptr<KDSendEmailController> me;
};
