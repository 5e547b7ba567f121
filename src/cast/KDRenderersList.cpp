#include "cast/KDRenderersList.h"

#include "cast/KDIOSRenderer.h"
#include "platform/foundation/UserDefaults.h"

#include <QMutex>

namespace {

const QString kRenderersListKey = QStringLiteral("KDRenderersList");

QMutex& sharedMutex()
{
    static QMutex m;
    return m;
}

KDRenderersList*& sharedInstance()
{
    static KDRenderersList* instance = nullptr;
    return instance;
}

} // namespace

KDRenderersList& KDRenderersList::shared()
{
    QMutexLocker lock(&sharedMutex());
    KDRenderersList*& instance = sharedInstance();
    if (!instance)
        instance = new KDRenderersList;
    return *instance;
}

void KDRenderersList::resetShared()
{
    QMutexLocker lock(&sharedMutex());
    KDRenderersList*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

KDRenderersList::KDRenderersList()
{
    const KDRendererPtr device = KDIOSRenderer::shared();
    m_renderers.append(device);
    m_currentRenderer = device;

    // The target chosen before the last quit, when its class can be read.
    const QByteArray stored = foundation::UserDefaults::standardUserDefaults().dataForKey(kRenderersListKey);
    if (!stored.isEmpty()) {
        const auto decoded =
            foundation::archivedObjectCast<KDRenderer>(foundation::KeyedUnarchiver::unarchiveObjectWithData(stored));
        if (decoded)
            m_currentRenderer = decoded;
    }
}

QList<KDRendererPtr> KDRenderersList::allRenderers() const
{
    return m_renderers;
}

KDRendererPtr KDRenderersList::currentRenderer() const
{
    return m_currentRenderer;
}
