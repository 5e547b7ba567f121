#pragma once

#include "browser/KDCommand.h"

#include <QList>
#include <QUrl>

// The play command of music rows: plays the listed music records from the
// tapped one on the current playback target through the music router
// (KDMusicPlayerUtils), and adds the started record to history.
class KDMusicPlayerCommand : public KDCommand {
public:
    KDMusicPlayerCommand(); // type 5, "Play"

    // The same command playing only the chosen record ("Play Selected Item").
    static std::shared_ptr<KDMusicPlayerCommand> playOneCommand();
    // Plays local files where they lie, in order, on this device: one music
    // record per address (file name, title without extension, a
    // KDiDocumentURL, native by extension, tags still to be read).
    static void playMusicInPlaceWithUrls(const QList<QUrl>& urls);

    bool playOne() const { return m_playOne; }
    // Also names the command: "Play Selected Item" or "Play".
    void setPlayOne(bool playOne);

    // Nothing without a current target or with a start outside the list.
    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;
    // Rows the list loaded later join the current queue (not in play-one mode).
    void addToMediaArray(const QList<KDMediaInfoPtr>& array) override;

private:
    bool m_playOne = false;
};
