#pragma once

#include "browser/KDCommand.h"

#include <QList>
#include <QUrl>

// The play command of music rows.
class KDMusicPlayerCommand : public KDCommand {
public:
    KDMusicPlayerCommand();

    // The same command playing only the chosen record ("Play Selected Item").
    static std::shared_ptr<KDMusicPlayerCommand> playOneCommand();
    // Plays local files where they lie, in order, on this device.
    static void playMusicInPlaceWithUrls(const QList<QUrl>& urls);

    bool playOne() const { return m_playOne; }
    void setPlayOne(bool playOne) { m_playOne = playOne; }

private:
    bool m_playOne = false;
};
