#pragma once

#include <QString>

// Tells the user, in a warning alert, that what they change is not being
// saved: once when a save of the settings, the secrets or the music queue
// first fails, and again only after everything was saved and a save fails
// anew (see foundation::FailedSaves, which decides when); and once, naming
// it, for a stored file that cannot be read and is therefore neither used nor
// written over. The failed saves go on being tried again without the user
// doing anything. Main thread only; at most one instance listens at a time
// (the application delegate's).
class KDSaveFailureAlert {
public:
    KDSaveFailureAlert();
    ~KDSaveFailureAlert();
    KDSaveFailureAlert(const KDSaveFailureAlert&) = delete;
    KDSaveFailureAlert& operator=(const KDSaveFailureAlert&) = delete;

    // "Vantroc cannot save its settings: No space left on device", or its
    // passwords or the music queue, as the alert says it for a failure of
    // that kind ("what" of the notification); with `unreadFile`, that the
    // file cannot be read ("Vantroc cannot read the file Library/Preferences/
    // com.vantroc.Vantroc.plist: Permission denied. ..."), is left as it is,
    // and that changes are not saved until it can be read.
    static QString messageFor(const QString& what, const QString& reason, const QString& unreadFile = QString());
};
