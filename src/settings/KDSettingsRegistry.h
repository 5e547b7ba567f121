#pragma once

// Hands the DLNA client, once, as the program loads (before main()), the
// media servers entered by hand: each search reads KDDLNASettings's current
// list (main thread). Calling it again does nothing.
class KDSettingsRegistry {
public:
    static void registerWithAccess();

    KDSettingsRegistry() = delete;
};
