#pragma once

#include "browser/KDCommand.h"

// Appends music records to the current music queue.
class KDAddToMusicPlayerCommand : public KDCommand {
public:
    KDAddToMusicPlayerCommand();

    // The same command appending only the chosen record ("Add To Playback Queue").
    static std::shared_ptr<KDAddToMusicPlayerCommand> addOneCommand();

    bool addOne() const { return m_addOne; }
    void setAddOne(bool addOne) { m_addOne = addOne; }

private:
    bool m_addOne = false;
};
