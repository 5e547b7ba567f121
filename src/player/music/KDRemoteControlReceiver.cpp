/*
 * Ties the system's remote commands to the music router through a table that pairs each command
 * kind with a router method. The constructor walks the table once and registers one handler per
 * row, so a new command needs only a new row.
 */
#include "player/music/KDRemoteControlReceiver.h"

#include "platform/media/RemoteCommands.h"
#include "player/music/KDMusicPlayerUtils.h"

KDRemoteControlReceiver& KDRemoteControlReceiver::shared()
{
    // Never destroyed, as the command center its handlers are registered
    // with: nothing of it is left to go after the application object.
    static KDRemoteControlReceiver* receiver = new KDRemoteControlReceiver;
    return *receiver;
}

KDRemoteControlReceiver::KDRemoteControlReceiver()
{
    using Kind = media::RemoteCommand::Kind;
    const std::pair<Kind, void (KDMusicPlayerUtils::*)()> commands[] = {
        {Kind::play, &KDMusicPlayerUtils::remoteControlPlay},
        {Kind::pause, &KDMusicPlayerUtils::remoteControlPause},
        {Kind::togglePlayPause, &KDMusicPlayerUtils::remoteControlTogglePlayPause},
        {Kind::stop, &KDMusicPlayerUtils::remoteControlStop},
        {Kind::nextTrack, &KDMusicPlayerUtils::remoteControlNextTrack},
        {Kind::previousTrack, &KDMusicPlayerUtils::remoteControlPreviousTrack},
    };
    media::RemoteCommandCenter* center = media::RemoteCommandCenter::shared();
    for (const auto& [kind, operation] : commands) {
        media::RemoteCommand* command = center->command(kind);
        command->setEnabled(true);
        // The init capture copies the method pointer, since C++17 does not let a lambda capture a
        // structured binding by name. m_enabled is read when a command arrives, so setEnabled
        // takes effect without registering again.
        command->addTarget(&m_target, [this, operation = operation](const QVariantMap&) {
            if (m_enabled)
                (KDMusicPlayerUtils::shared().*operation)();
            return true;
        });
    }
}
