/*
 * Keeps the known playback targets and the chosen one, stores the choice in the user defaults and
 * announces changes through notifications. Lookups match type and uuid, but the current target is
 * a separate pointer that need not be an entry of the list. KDRenderersUtils::currentRenderer()
 * checks one against the other before a play request goes on.
 */
#include "cast/KDRenderersList.h"

#include "cast/KDChromecastRenderer.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDIOSRenderer.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDebug>
#include <QMutex>

namespace {

const QString kRenderersListKey = QStringLiteral("KDRenderersList");

QMutex& sharedMutex()
{
    static QMutex m;
    return m;
}

// Handed out by reference so that shared() can fill the pointer and resetShared() can clear it,
// both under sharedMutex().
KDRenderersList*& sharedInstance()
{
    static KDRenderersList* instance = nullptr;
    return instance;
}

void postWithRenderer(const QString& name, const KDRendererPtr& renderer)
{
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(name, QVariant::fromValue(renderer),
                                                                              renderer.get());
}

// Compares the object itself, not type and uuid, so only the shared device object counts.
bool isDevice(const KDRendererPtr& renderer)
{
    return renderer.get() == KDIOSRenderer::shared().get();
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
    // References obtained from shared() earlier are invalid from here on.
    delete instance;
    instance = nullptr;
}

QString KDRenderersList::rendererAddedNotification()
{
    return QStringLiteral("KDRendererAddedNotification");
}

QString KDRenderersList::rendererRemovedNotification()
{
    return QStringLiteral("KDRendererRemovedNotification");
}

QString KDRenderersList::rendererStateChangedNotification()
{
    return QStringLiteral("KDRendererStateChangedNotification");
}

QString KDRenderersList::rendererSettingsInfoUpdatedNotification()
{
    return QStringLiteral("KDRendererSettingsInfoUpdatedNotification");
}

// Runs with sharedMutex() held by shared(). The mutex is not recursive, so nothing called from
// here may call shared() again.
KDRenderersList::KDRenderersList()
{
    // Both classes are registered before the stored target, which may be of either, is decoded
    // below.
    KDDLNARenderer::registerArchiveClass();
    KDChromecastRenderer::registerArchiveClass();

    const KDRendererPtr device = KDIOSRenderer::shared();
    m_renderers.append(device);
    m_currentRenderer = device;

    // The target chosen before the last quit. A value that does not decode
    // to a target leaves this device current.
    const QByteArray stored = foundation::UserDefaults::standardUserDefaults().dataForKey(kRenderersListKey);
    // No data means no stored choice, which is how save() records this device. Data that cannot be
    // decoded stays in the defaults until the next save().
    if (!stored.isEmpty()) {
        const auto decoded =
            foundation::archivedObjectCast<KDRenderer>(foundation::KeyedUnarchiver::unarchiveObjectWithData(stored));
        if (decoded)
            m_currentRenderer = decoded;
        else
            qWarning().noquote() << "[KDRenderersList] the stored playback target could not be read";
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

void KDRenderersList::setCurrentRenderer(const KDRendererPtr& renderer)
{
    if (!renderer)
        return;
    if (isDevice(renderer) && isDevice(m_currentRenderer))
        return;
    // After a relaunch the current target is a decoded copy. Choosing its listed twin swaps the
    // object, and from then on addMimeTypes() recognises the entry as current and saves its
    // changes.
    if (renderer->isSameRenderer(*m_currentRenderer)) {
        m_currentRenderer = renderer;
        save();
        return;
    }
    // Set before the post, so that an observer asking for the current target gets the new one.
    m_currentRenderer = renderer;
    postWithRenderer(rendererSettingsInfoUpdatedNotification(), renderer);
    save();
}

KDRendererPtr KDRenderersList::findRenderer(qint32 type, const QString& uuid) const
{
    for (const KDRendererPtr& renderer : m_renderers) {
        if (renderer->isSameRenderer(type, uuid))
            return renderer;
    }
    return nullptr;
}

void KDRenderersList::addRenderer(const KDRendererPtr& renderer)
{
    // The first object listed for a type and uuid wins; a second one is dropped together with its
    // name, icon and state.
    if (!renderer || findRenderer(renderer->type(), renderer->uuid()))
        return;
    m_renderers.append(renderer);
    postWithRenderer(rendererAddedNotification(), renderer);
}

void KDRenderersList::removeRendererWithType(qint32 type, const QString& uuid)
{
    // This copy of the pointer keeps the target alive after it leaves the list.
    const KDRendererPtr renderer = findRenderer(type, uuid);
    if (!renderer || isDevice(renderer))
        return;
    // Posted first so that observers can still look the target up, for example by
    // nameForDLNARendererWithUUID(). Removal leaves the current target alone: if it was this one,
    // KDRenderersUtils::currentRenderer() notices at the next play request.
    postWithRenderer(rendererRemovedNotification(), renderer);
    m_renderers.removeOne(renderer);
}

void KDRenderersList::addMimeTypes(const std::optional<QSet<QString>>& mimeTypes, const QString& uuid)
{
    const auto renderer = std::dynamic_pointer_cast<KDDLNARenderer>(findRenderer(KDRendererTypeDLNA, uuid));
    if (!renderer)
        return;
    renderer->setMimeTypes(mimeTypes);
    // Compares pointers: a decoded current target that merely equals this entry is neither updated
    // nor saved.
    if (renderer == m_currentRenderer)
        save();
}

void KDRenderersList::setState(qint32 state, const QString& uuid)
{
    const auto renderer = std::dynamic_pointer_cast<KDDLNARenderer>(findRenderer(KDRendererTypeDLNA, uuid));
    // Repeated reports of one state end here, so observers hear only of real changes.
    if (!renderer || renderer->state() == state)
        return;
    // Comes before the post because observers read the state from the renderer, as
    // observeRendererState() does.
    renderer->setState(state);
    postWithRenderer(rendererStateChangedNotification(), renderer);
}

QString KDRenderersList::nameForDLNARendererWithUUID(const QString& uuid) const
{
    const KDRendererPtr renderer = findRenderer(KDRendererTypeDLNA, uuid);
    return renderer ? renderer->name() : QString();
}

qint32 KDRenderersList::stateForDLNARendererWithUUID(const QString& uuid) const
{
    const auto renderer = std::dynamic_pointer_cast<KDDLNARenderer>(findRenderer(KDRendererTypeDLNA, uuid));
    return renderer ? renderer->state() : qint32(KDDLNARendererStateUnknown);
}

void KDRenderersList::save()
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // This device is stored as a missing key, which the constructor reads as no earlier choice.
    if (isDevice(m_currentRenderer))
        defaults.removeObjectForKey(kRenderersListKey);
    else
        defaults.setObject(foundation::KeyedArchiver::archivedDataWithRootObject(
                               std::static_pointer_cast<foundation::Coding>(m_currentRenderer)),
                           kRenderersListKey);
    defaults.synchronize();
}

KDRendererPtr KDRenderersUtils::currentRenderer()
{
    KDRenderersList& list = KDRenderersList::shared();
    const KDRendererPtr current = list.currentRenderer();
    // Matches by type and uuid, so a target restored from the defaults passes once its renderer
    // has been listed again. The current object is returned, not the listed entry.
    for (const KDRendererPtr& renderer : list.allRenderers()) {
        if (renderer->isSameRenderer(*current))
            return current;
    }

    KNAlertUtils::showWarning(
        foundation::localized("Selected player is currently unavailable. This computer will be chosen as output device."));
    // Also posts the settings notification and clears the stored choice. Only this request is
    // abandoned: the next call finds this device in the list and returns it.
    list.setCurrentRenderer(KDIOSRenderer::shared());
    return nullptr;
}
