#pragma once

#include "platform/foundation/KeyedArchiver.h"

#include <QString>

#include <memory>

class KDFakeDLNAServer;
using KDFakeDLNAServerPtr = std::shared_ptr<KDFakeDLNAServer>;

// A media server the user entered by hand: a name and the address of the
// server's device description. Stored in keyed archives under the class name
// "KDFakeDLNAServer" with the keys "name" and "url"; decoded only securely.
// Two records are the same only when they are the same object.
class KDFakeDLNAServer : public foundation::Coding {
public:
    static KDFakeDLNAServerPtr serverWithURL(const QString& url, const QString& name);

    KDFakeDLNAServer() = default;
    KDFakeDLNAServer(const KDFakeDLNAServer&) = delete;
    KDFakeDLNAServer& operator=(const KDFakeDLNAServer&) = delete;

    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    QString url() const { return m_url; }
    void setUrl(const QString& v) { m_url = v; }

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;

    // Makes the class known to the keyed unarchiver; safe to call repeatedly.
    static void registerArchiveClass();

    // The class names a secure decoding of a stored list of servers allows.
    static QStringList archiveAllowedClasses();

private:
    QString m_name;
    QString m_url;
};

Q_DECLARE_METATYPE(KDFakeDLNAServerPtr)
