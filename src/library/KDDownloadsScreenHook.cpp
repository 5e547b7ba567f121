/*
 * Keeps one replaceable callback in a function-local static, built on first use, so setOpener()
 * works during program load.
 */
#include "library/KDDownloadsScreenHook.h"

namespace {

KDDownloadsScreenHook::Opener& opener()
{
    static KDDownloadsScreenHook::Opener current;
    return current;
}

} // namespace

void KDDownloadsScreenHook::setOpener(Opener newOpener)
{
    opener() = std::move(newOpener);
}

void KDDownloadsScreenHook::open()
{
    if (opener())
        opener()();
}
