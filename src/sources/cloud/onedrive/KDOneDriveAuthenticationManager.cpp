/*
 * Keeps the signed-in accounts as one JSON array in a single keychain item. Every change reads the
 * whole array, edits it in memory and writes the whole array back, so a failed read must never be
 * followed by a write that assumes an empty list. Readers get identifiers and user names; the
 * tokens stay inside the stored entries.
 */
#include "sources/cloud/onedrive/KDOneDriveAuthenticationManager.h"

#include "platform/security/Keychain.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

// These names are the stored format: renaming one would make accounts already in the keychain read
// back with empty fields.
const QString kIdentifierKey = QStringLiteral("identifier");
const QString kUsernameKey = QStringLiteral("username");
const QString kTokenKey = QStringLiteral("token");

// Returns the pointer by reference, so that shared() can fill and resetShared() can clear the same
// slot.
KDOneDriveAuthenticationManager*& sharedInstance()
{
    static KDOneDriveAuthenticationManager* instance = nullptr;
    return instance;
}

// The stored entries; nullopt when the item exists but cannot be parsed, or
// when the keychain cannot be read (then `*keychainFailed` is true).
std::optional<QJsonArray> readEntries(bool* keychainFailed)
{
    // Three results are kept apart: an empty item gives an empty array, unparsable text gives
    // nullopt with the flag false, and a failed read gives nullopt with the flag true.
    // storeAccount() depends on the difference between the last two.
    const QString stored = security::Keychain::shared().password(KDOneDriveAuthenticationManager::keychainService(),
                                                                 KDOneDriveAuthenticationManager::keychainAccount(),
                                                                 keychainFailed);
    if (*keychainFailed) {
        qWarning() << "[KDOneDriveAuthenticationManager] the keychain cannot be read";
        return std::nullopt;
    }
    if (stored.isEmpty())
        return QJsonArray();
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    if (!document.isArray()) {
        // The stored text itself is left out of the message because it contains tokens.
        qWarning() << "[KDOneDriveAuthenticationManager] the stored accounts cannot be read";
        return std::nullopt;
    }
    return document.array();
}

// An empty array deletes the keychain item instead of storing "[]"; readEntries() treats an empty
// value as no accounts.
bool writeEntries(const QJsonArray& entries)
{
    security::Keychain& keychain = security::Keychain::shared();
    if (entries.isEmpty())
        return keychain.deletePassword(KDOneDriveAuthenticationManager::keychainService(),
                                       KDOneDriveAuthenticationManager::keychainAccount());
    return keychain.setPassword(KDOneDriveAuthenticationManager::keychainService(),
                                KDOneDriveAuthenticationManager::keychainAccount(),
                                QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
}

} // namespace

KDOneDriveAuthenticationManager& KDOneDriveAuthenticationManager::shared()
{
    KDOneDriveAuthenticationManager*& instance = sharedInstance();
    if (!instance)
        instance = new KDOneDriveAuthenticationManager;
    return *instance;
}

// References obtained from shared() before this call are invalid afterwards.
void KDOneDriveAuthenticationManager::resetShared()
{
    KDOneDriveAuthenticationManager*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString KDOneDriveAuthenticationManager::keychainService()
{
    return QStringLiteral("Vantroc OneDrive");
}

QString KDOneDriveAuthenticationManager::keychainAccount()
{
    return QStringLiteral("accounts");
}

QList<KDOneDriveAccount> KDOneDriveAuthenticationManager::allAccounts(bool* failed) const
{
    QList<KDOneDriveAccount> accounts;
    bool keychainFailed = false;
    const std::optional<QJsonArray> entries = readEntries(&keychainFailed);
    // Written on success too, so the caller's flag needs no initial value. Unparsable text leaves
    // it false although the list is empty.
    if (failed)
        *failed = keychainFailed;
    if (!entries)
        return accounts;
    for (const QJsonValue& value : *entries) {
        const QJsonObject entry = value.toObject();
        accounts.append({entry.value(kIdentifierKey).toString(), entry.value(kUsernameKey).toString()});
    }
    return accounts;
}

void KDOneDriveAuthenticationManager::signOut(const QString& identifier)
{
    bool keychainFailed = false;
    std::optional<QJsonArray> entries = readEntries(&keychainFailed);
    if (!entries)
        return;
    for (qsizetype i = 0; i < entries->size(); ++i) {
        if (entries->at(i).toObject().value(kIdentifierKey).toString() == identifier) {
            entries->removeAt(i);
            if (!writeEntries(*entries))
                qWarning() << "[KDOneDriveAuthenticationManager] the signed-out account could not be removed";
            // Returning here ends the loop right after the removal has shifted the later indexes.
            // With A and B stored, signing out B writes A back; signing out A next empties the
            // array and deletes the item.
            return;
        }
    }
}

bool KDOneDriveAuthenticationManager::storeAccount(const KDOneDriveAccount& account, const QString& token)
{
    if (account.identifier.isEmpty())
        return false;
    bool keychainFailed = false;
    std::optional<QJsonArray> entries = readEntries(&keychainFailed);
    if (keychainFailed)
        return false; // writing now would drop the accounts that could not be read
    if (!entries)
        entries = QJsonArray(); // a stored value that is not an account list is replaced as a whole
    const QJsonObject entry{{kIdentifierKey, account.identifier}, {kUsernameKey, account.username}, {kTokenKey, token}};
    for (qsizetype i = 0; i < entries->size(); ++i) {
        if (entries->at(i).toObject().value(kIdentifierKey).toString() == account.identifier) {
            // Replacing in place keeps the sign-in order: with A, B, C stored, a new sign-in of B
            // still lists A, B, C.
            entries->replace(i, entry);
            return writeEntries(*entries);
        }
    }
    entries->append(entry);
    return writeEntries(*entries);
}
