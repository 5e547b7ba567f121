#pragma once

#include <QString>

// The texts of a row's second line that several lists share. No state; any
// thread.
class KDRowDetails {
public:
    // The localised "%@: %@" with the kind word and the item text in place
    // (a server row's "SMB: host", an account row's "Dropbox: email").
    static QString kindDetails(const QString& kind, const QString& item);

    KDRowDetails() = delete;
};
