#pragma once

#include <QByteArray>
#include <QString>

// A small store of secrets keyed by a service name alone, in the keychain
// layer (security::Keychain, empty account). Failures are not reported: a
// failed write leaves nothing stored, a failed read reads as nothing stored.
// Values never go to a log. Main thread.
class KDRSSecrets {
public:
    // Deletes what the service holds; then stores `data` when it is not null.
    static void setData(const QByteArray& data, const QString& key);
    // The stored bytes, or a null QByteArray.
    static QByteArray dataForKey(const QString& key);
    static void setString(const QString& string, const QString& key);
    // The stored bytes read as UTF-8, or a null QString.
    static QString stringForKey(const QString& key);
    static void removeObjectForKey(const QString& key);
    static void removeKey(const QString& key);
};
