/*
 * Builds the text messages that carry a sign-in to the television and caches two names read from
 * the bundle. The messages encode each part as base64 before joining, which keeps the separator
 * unambiguous, since "#" is not in the base64 alphabet. The cached names share one static record
 * and one mutex.
 */
#include "sources/cloud/tvrelay/KNP2PUtils.h"

#include "settings/KDBundleInfo.h"

#include <QMutex>
#include <QStringList>

namespace {

struct Names {
    QMutex mutex;
    std::optional<QString> displayName;
    std::optional<QString> serviceType;
};

Names& names()
{
    static Names n;
    return n;
}

QString field(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// An absent value becomes the text "nil", encoded as "bmls", and cannot be told from a real value
// "nil". A present but empty string gives an empty field instead.
QString field(const std::optional<QString>& text)
{
    return field((text ? *text : QStringLiteral("nil")).toUtf8());
}

} // namespace

QString KNP2PUtils::displayName()
{
    // Held over both the check and the fill, and until the returned copy has been made.
    QMutexLocker lock(&names().mutex);
    if (!names().displayName) {
        const std::optional<QString> name = KDBundleInfo::bundleName();
        // replace() changes the string in place and `name` is const, so it works on a copy.
        names().displayName = name ? QString(*name).replace(QChar(0x20), QChar(0xA0)) : QStringLiteral("Vantroc");
    }
    return *names().displayName;
}

QString KNP2PUtils::serviceType()
{
    QMutexLocker lock(&names().mutex);
    if (!names().serviceType) {
        const QVariant value = KDBundleInfo::infoValue(QStringLiteral("KNP2PServiceType"));
        // A missing or non-string entry is cached as an empty string, so the bundle is not asked
        // again.
        names().serviceType = value.typeId() == QMetaType::QString ? value.toString() : QString();
    }
    return *names().serviceType;
}

QString KNP2PUtils::dropboxMessage(const QUrl& redirectURL, const std::optional<QString>& nonce,
                                   const std::optional<QString>& csrfState, const std::optional<QString>& codeVerifier,
                                   const std::optional<QString>& state)
{
    // Fields are told apart by position alone, so an absent one must still take its place: without
    // a nonce the third field is "bmls".
    return QStringList{field(QByteArrayLiteral("authvnv12")), field(redirectURL.toString(QUrl::FullyEncoded).toUtf8()),
                       field(nonce), field(csrfState), field(codeVerifier), field(state)}
        .join(u'#');
}

QString KNP2PUtils::googleDriveMessage(const QByteArray& archive)
{
    return taggedMessage(archive, QStringLiteral("authvnv2"));
}

QString KNP2PUtils::oneDriveMessage(const QByteArray& archive)
{
    return taggedMessage(archive, QStringLiteral("authvnv3"));
}

QString KNP2PUtils::taggedMessage(const QByteArray& bytes, const QString& tag)
{
    return field(tag.toUtf8()) + u'#' + field(bytes);
}

void KNP2PUtils::resetForTesting()
{
    QMutexLocker lock(&names().mutex);
    names().displayName.reset();
    names().serviceType.reset();
}
