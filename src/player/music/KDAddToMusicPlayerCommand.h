#pragma once

#include "browser/KDCommand.h"

// Appends music records to the current music queue ("Add All To Playback
// Queue"), or only the chosen one ("Add To Playback Queue"). Another target
// than the queue's starts a new queue there.
class KDAddToMusicPlayerCommand : public KDCommand {
public:
    KDAddToMusicPlayerCommand(); // type 5

    // The same command appending only the chosen record ("Add To Playback Queue").
    static std::shared_ptr<KDAddToMusicPlayerCommand> addOneCommand();

    bool addOne() const { return m_addOne; }
    // Also names the command.
    void setAddOne(bool addOne);

    // Nothing without a current target; no history.
    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;

private:
    bool m_addOne = false;
};
