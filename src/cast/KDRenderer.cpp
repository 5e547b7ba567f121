/*
 * Keeps the fields that identify and describe a playback target, compares targets by type and
 * uuid, and carries the fields into an archive and back. encodeWithCoder() and decodeFields() must
 * agree on the keys, or a stored target cannot be rebuilt. The base accepts no row, so a subclass
 * has to override canPlayElement() before anything plays on it.
 */
#include "cast/KDRenderer.h"

#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "platform/foundation/Localization.h"

#include <algorithm>

KDRenderer::KDRenderer(qint32 type, const QString& uuid, const QString& name, const QString& icon,
                       KNCoverArtPtr cover)
    : m_type(type)
    , m_uuid(uuid)
    , m_name(name)
    , m_icon(icon)
    , m_cover(std::move(cover))
{
}

KDRenderer::~KDRenderer() = default;

bool KDRenderer::isSameRenderer(const KDRenderer& other) const
{
    return isSameRenderer(other.m_type, other.m_uuid);
}

bool KDRenderer::isSameRenderer(qint32 type, const QString& uuid) const
{
    return m_type == type && m_uuid == uuid;
}

bool KDRenderer::canPlayElement(const KDListViewElementPtr&) const
{
    return false;
}

void KDRenderer::showUnsupportedWarningForElement(const KDListViewElementPtr&) {}

QStringList KDRenderer::archiveClassChain() const
{
    return {QStringLiteral("KDRenderer"), QStringLiteral("NSObject")};
}

void KDRenderer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    // decodeFields() does not read the type back.
    coder.encodeInt32(m_type, QStringLiteral("type"));
    coder.encodeString(m_uuid, QStringLiteral("uuid"));
    coder.encodeString(m_name, QStringLiteral("name"));
    coder.encodeString(m_icon, QStringLiteral("icon"));
    if (m_cover && m_cover->url())
        coder.encodeString(m_cover->url()->string(), QStringLiteral("cover"));
}

KNCoverArtPtr KDRenderer::coverWithAddress(const QString& address)
{
    if (address.isEmpty())
        return nullptr;
    return KNCoverArt::coverWithUrl(KNHTTPThumbnailURL::initWithString(address));
}

bool KDRenderer::decodeFields(foundation::KeyedUnarchiver& coder, ArchivedFields& fields)
{
    fields.uuid = coder.decodeString(QStringLiteral("uuid"));
    // Null fails but an empty uuid passes; on failure the remaining fields stay untouched.
    if (fields.uuid.isNull())
        return false;
    fields.name = coder.decodeString(QStringLiteral("name"));
    fields.icon = coder.decodeString(QStringLiteral("icon"));
    fields.cover = coverWithAddress(coder.decodeString(QStringLiteral("cover")));
    return true;
}

QString KDRenderer::textWithName(const char* english) const
{
    QString text = foundation::localized(english);
    text.replace(QLatin1String("%@"), m_name);
    return text;
}

QVariantList KDRenderer::archivedStringSet(const QSet<QString>& set)
{
    QStringList sorted(set.cbegin(), set.cend());
    // A QSet has no stable order; sorting makes equal sets give equal lists.
    std::sort(sorted.begin(), sorted.end());
    QVariantList list;
    list.reserve(sorted.size());
    for (const QString& item : sorted)
        list.append(item);
    return list;
}

QSet<QString> KDRenderer::stringSetFromArchive(const QVariant& value)
{
    QSet<QString> set;
    for (const QVariant& item : value.toList()) {
        // Checked before toString(), which would turn a number such as 5 into the string "5"
        // instead of skipping it.
        if (item.metaType().id() == QMetaType::QString)
            set.insert(item.toString());
    }
    return set;
}
