#pragma once

#include "cast/KDRenderer.h"

#include <QList>

// The known playback targets, always beginning with this device, and the one
// current target, which survives relaunches under the user-defaults key
// "KDRenderersList". Main thread only; only the creation of the shared
// instance is guarded.
class KDRenderersList {
public:
    static KDRenderersList& shared();
    // Tests: the next shared() starts again from the user defaults.
    static void resetShared();

    // A copy of the list, in list order.
    QList<KDRendererPtr> allRenderers() const;
    // Never null: this device unless another target was chosen.
    KDRendererPtr currentRenderer() const;

private:
    KDRenderersList();

    QList<KDRendererPtr> m_renderers;
    KDRendererPtr m_currentRenderer;
};
