#pragma once

#include <QString>

// Tells the user, in a warning alert, that what they change is not being
// saved: once when a save of the settings or of the secrets first fails, and
// again only after everything was saved and a save fails anew (see
// foundation::FailedSaves, which decides when). The failed saves go on being
// tried again without the user doing anything. Main thread only; at most one
// instance listens at a time (the application delegate's).
class KDSaveFailureAlert {
public:
    KDSaveFailureAlert();
    ~KDSaveFailureAlert();
    KDSaveFailureAlert(const KDSaveFailureAlert&) = delete;
    KDSaveFailureAlert& operator=(const KDSaveFailureAlert&) = delete;

    // "Vantroc cannot save its settings: No space left on device", or its
    // passwords, as the alert says it for a failure of that kind.
    static QString messageFor(const QString& what, const QString& reason);
};
