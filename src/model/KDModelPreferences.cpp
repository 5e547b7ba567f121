/*
 * Forwards each preference query to its installed reader and answers a fixed default when that
 * reader is empty.
 */
#include "model/KDModelPreferences.h"

#include <utility>

namespace {

KDModelPreferences::Readers& installedPreferenceReaders()
{
    // Constructed at first use, so install can run during static initialization.
    static KDModelPreferences::Readers readers;
    return readers;
}

} // namespace

void KDModelPreferences::install(Readers readers)
{
    installedPreferenceReaders() = std::move(readers);
}

bool KDModelPreferences::saveHistory()
{
    const Readers& readers = installedPreferenceReaders();
    return readers.saveHistory ? readers.saveHistory() : true;
}

bool KDModelPreferences::useSecondScreen()
{
    const Readers& readers = installedPreferenceReaders();
    return readers.useSecondScreen ? readers.useSecondScreen() : false;
}
