#pragma once

#include "cast/KDRenderer.h"

#include <QList>
#include <QSet>

#include <optional>

// The known playback targets, always beginning with this device, and the one
// current target, which survives relaunches under the user-defaults key
// "KDRenderersList" (absent while this device is current). After a relaunch
// the current target is the decoded object, not an entry of the list, until
// the user chooses again. Targets are the same when their type and uuid are.
// Main thread only; only the creation of the shared instance is guarded.
// Every notification carries the target concerned as its value (a
// KDRendererPtr) and the target's address as its object.
class KDRenderersList {
public:
    static KDRenderersList& shared();
    // Tests: the next shared() starts again from the user defaults.
    static void resetShared();

    static QString rendererAddedNotification();             // "KDRendererAddedNotification"
    static QString rendererRemovedNotification();           // "KDRendererRemovedNotification"
    static QString rendererStateChangedNotification();      // "KDRendererStateChangedNotification"
    static QString rendererSettingsInfoUpdatedNotification(); // "KDRendererSettingsInfoUpdatedNotification"

    // A copy of the list, in list order.
    QList<KDRendererPtr> allRenderers() const;
    // Never null: this device unless another target was chosen.
    KDRendererPtr currentRenderer() const;
    // Makes `renderer` current and saves. Making this device current while it
    // is current does nothing; a target that is the same as the current one
    // replaces it without a notification; any other change posts the
    // renderer-settings notification. Null is ignored.
    void setCurrentRenderer(const KDRendererPtr& renderer);

    // Appends the target unless the same target is listed (the listed entry
    // then stays) and posts the added notification.
    void addRenderer(const KDRendererPtr& renderer);
    // Posts the removed notification for the first entry of that type and
    // uuid while it is still listed, then removes it. This device is never
    // removed.
    void removeRendererWithType(qint32 type, const QString& uuid);
    // Gives the listed DLNA renderer its MIME types (none: no restriction);
    // saves when that entry is the current target object.
    void addMimeTypes(const std::optional<QSet<QString>>& mimeTypes, const QString& uuid);
    // Sets the listed DLNA renderer's state and posts the state notification,
    // only when the state changes.
    void setState(qint32 state, const QString& uuid);
    // The name of the listed DLNA renderer, or a null string.
    QString nameForDLNARendererWithUUID(const QString& uuid) const;
    // The state of the listed DLNA renderer, or -1.
    qint32 stateForDLNARendererWithUUID(const QString& uuid) const;

    // Stores the current target (or removes the key while this device is
    // current) and synchronises the user defaults.
    void save();

    KDRenderersList(const KDRenderersList&) = delete;
    KDRenderersList& operator=(const KDRenderersList&) = delete;

private:
    KDRenderersList();

    KDRendererPtr findRenderer(qint32 type, const QString& uuid) const;

    QList<KDRendererPtr> m_renderers;
    KDRendererPtr m_currentRenderer;
};

// Access to the current target for play commands.
class KDRenderersUtils {
public:
    // The current target when the same target is still listed. Otherwise
    // warns that the selected player is unavailable, makes this device
    // current and answers nullptr: the caller abandons the request.
    static KDRendererPtr currentRenderer();
};
