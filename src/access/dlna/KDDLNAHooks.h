#pragma once

#include "access/dlna/KDFakeDLNAServer.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What the DLNA client hands to, and asks of, the layers above it, filled in
// once as the program loads (before main()) by those layers' registries:
// - renderer events: the media renderers the control point finds, their MIME
//   types (none: no restriction), their going and their transport state.
//   CDLNABrowser calls each on the main thread, in the order it learnt them.
// - the fake servers provider: the media servers entered by hand, read on the
//   main thread each time the browser searches.
// Whatever is not registered is skipped: events are dropped and no manual
// server is added. Setters are for start-up only (no locking).
struct KDDLNARendererEvents {
    // Transport states as reported to stateChanged.
    enum State : qint32 {
        StateStopped = 0,       // "STOPPED" or "NO_MEDIA_PRESENT"
        StateTransitioning = 1, // "TRANSITIONING"
        StatePlaying = 2,       // "PLAYING"
        StateOther = 3,         // any other state, e.g. paused
    };

    // uuid, friendly name, icon address (a null string when none).
    std::function<void(const QString& uuid, const QString& name, const QString& icon)> added;
    std::function<void(const std::optional<QSet<QString>>& mimeTypes, const QString& uuid)> mimeTypes;
    std::function<void(const QString& uuid)> removed;
    std::function<void(qint32 state, const QString& uuid)> stateChanged;
};

class KDDLNAHooks {
public:
    static void setRendererEvents(KDDLNARendererEvents events);
    static const KDDLNARendererEvents& rendererEvents();

    static void setFakeServersProvider(std::function<QList<KDFakeDLNAServerPtr>()> provider);
    // The manual servers, or an empty list when no provider is registered.
    static QList<KDFakeDLNAServerPtr> fakeServers();

    KDDLNAHooks() = delete;
};
