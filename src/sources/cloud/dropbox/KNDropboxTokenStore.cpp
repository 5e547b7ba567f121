/*
 * Reads and writes the tokens of the linked accounts as one JSON text in a single keychain item.
 * Since they share that item, adding or removing one token means reading the whole map, changing
 * it and writing it back through write(). Both changes stop when the read fails, because writing a
 * partial map would lose the other tokens.
 */
#include "sources/cloud/dropbox/KNDropboxTokenStore.h"

#include "platform/security/Keychain.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

QString KNDropboxTokenStore::keychainService()
{
    return QStringLiteral("Vantroc Dropbox");
}

QString KNDropboxTokenStore::keychainAccount()
{
    return QStringLiteral("tokens");
}

QMap<QString, QString> KNDropboxTokenStore::authorizedTokens(bool* failed)
{
    QMap<QString, QString> tokens;
    bool readFailed = false;
    const QString stored = security::Keychain::shared().password(keychainService(), keychainAccount(), &readFailed);
    // Written on success too, so the caller's flag does not keep an old value.
    if (failed)
        *failed = readFailed;
    if (stored.isEmpty())
        return tokens;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    if (!document.isObject()) {
        qWarning() << "[KNDropboxManager] the stored tokens cannot be read";
        return tokens;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Entries with an empty uid or a non-string value are left out, and the next write() drops
        // them from the item.
        if (!it.key().isEmpty() && it.value().isString())
            tokens.insert(it.key(), it.value().toString());
    }
    return tokens;
}

bool KNDropboxTokenStore::setToken(const QString& tokenUid, const QString& token)
{
    if (tokenUid.isEmpty())
        return false;
    bool failed = false;
    QMap<QString, QString> tokens = authorizedTokens(&failed);
    if (failed) {
        qWarning() << "[KNDropboxManager] the keychain cannot be read; a token is not stored";
        return false;
    }
    tokens.insert(tokenUid, token);
    return write(tokens);
}

bool KNDropboxTokenStore::removeToken(const QString& tokenUid)
{
    bool failed = false;
    QMap<QString, QString> tokens = authorizedTokens(&failed);
    if (failed)
        return false;
    // QMap::remove() returns the number of entries removed; 0 means there is nothing to write,
    // which counts as success.
    if (!tokens.remove(tokenUid))
        return true;
    return write(tokens);
}

bool KNDropboxTokenStore::write(const QMap<QString, QString>& tokens)
{
    security::Keychain& keychain = security::Keychain::shared();
    // Removing the last token deletes the keychain item instead of leaving an empty object "{}" in
    // it.
    if (tokens.isEmpty())
        return keychain.deletePassword(keychainService(), keychainAccount());
    QJsonObject object;
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return keychain.setPassword(keychainService(), keychainAccount(),
                                QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}
