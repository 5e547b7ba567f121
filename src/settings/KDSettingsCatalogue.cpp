/*
 * Keeps a process-wide table from settings entries to the functions that make their commands.
 */
#include "settings/KDSettingsCatalogue.h"

#include <QHash>

#include <utility>

namespace {

QHash<int, KDSettingsCatalogue::Maker>& catalogueMakers()
{
    // Created on first use, so static initialisers in other files can register whatever the
    // initialisation order.
    static QHash<int, KDSettingsCatalogue::Maker> makers;
    return makers;
}

} // namespace

void KDSettingsCatalogue::registerCommand(Entry entry, Maker maker)
{
    catalogueMakers().insert(int(entry), std::move(maker));
}

KDSettingsCommandPtr KDSettingsCatalogue::makeCommand(Entry entry)
{
    // An unregistered entry yields an empty function, which must not be called.
    const Maker maker = catalogueMakers().value(int(entry));
    return maker ? maker() : nullptr;
}
