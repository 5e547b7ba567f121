#pragma once

#include <QString>

#include <initializer_list>
#include <optional>

// The stored forms shared by the music-library and Photos address classes:
// "<scheme>://<host>", where the host carries an item's id, plus older forms
// "<prefix><id>" that are turned into the current one.
namespace KDLibraryURLForms {

struct HostAddress {
    QString string; // the stored form
    QString host;   // the id the address carries (percent-decoded)
};

// An address of `scheme` with `id` as its host, percent-encoded with the
// characters a host may hold. Nothing for an empty id.
std::optional<HostAddress> fromID(const QString& scheme, const QString& id);

// Reads a stored string: text beginning with one of `legacyPrefixes` is
// converted (the rest becomes the id); any other text must be an address whose
// scheme is exactly `scheme` (case counts) with a non-empty host, and is kept
// unchanged. Nothing for a null or any other text.
std::optional<HostAddress> fromString(const QString& text, const QString& scheme,
                                      std::initializer_list<const char*> legacyPrefixes);

} // namespace KDLibraryURLForms
