#include "cast/KDRenderer.h"

KDRenderer::KDRenderer(qint32 type, const QString& uuid, const QString& name, const QString& icon)
    : m_type(type)
    , m_uuid(uuid)
    , m_name(name)
    , m_icon(icon)
{
}

bool KDRenderer::isSameRenderer(const KDRenderer& other) const
{
    return m_type == other.m_type && m_uuid == other.m_uuid;
}

QStringList KDRenderer::archiveClassChain() const
{
    return {QStringLiteral("KDRenderer"), QStringLiteral("NSObject")};
}

void KDRenderer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeInt32(m_type, QStringLiteral("type"));
    coder.encodeString(m_uuid, QStringLiteral("uuid"));
    coder.encodeString(m_name, QStringLiteral("name"));
    coder.encodeString(m_icon, QStringLiteral("icon"));
}
