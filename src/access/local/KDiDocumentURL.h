#pragma once

#include "model/KNURL.h"

// A file picked with the file dialog or opened from another application. It
// lives outside the application's folders; the object holds the means to
// read it for as long as it lives. It cannot be rebuilt from a stored string.
class KDiDocumentURL : public virtual KNURL {
public:
    // nullptr for an empty address.
    static std::shared_ptr<KDiDocumentURL> initWithUrl(const QUrl& url);
    // Always nullptr: a picked file's address is not restored from storage.
    static std::shared_ptr<KDiDocumentURL> initWithString(const QString& string);

    // Ends the access when it was granted.
    ~KDiDocumentURL() override;

    QString string() const override { return m_string; }
    QUrl url() const { return m_url; }
    bool didStartAccessing() const { return m_didStartAccessing; }

    // Asks for access to url() unless it is already held; a refusal leaves
    // didStartAccessing() false so a later call tries again.
    void startAccessingSecurityScopedResource();

    // Starts the access as above, then calls the block at once, on the
    // caller's thread, with url() and no token (also when access was refused).
    void generateURLWithCompletion(URLCompletion completion) override;

    // How access to a picked file is granted and given back. On the desktop a
    // picked file needs no grant: access is granted when the file can be read
    // and ending it has nothing to undo. Tests put their own handler in place.
    struct AccessHandler {
        std::function<bool(const QUrl&)> start;
        std::function<void(const QUrl&)> stop;
    };
    // An empty handler puts the desktop one back.
    static void setAccessHandler(AccessHandler handler);

private:
    explicit KDiDocumentURL(const QUrl& url);

    QUrl m_url;
    QString m_string;
    bool m_didStartAccessing = false;
};
