#include "player/music/KDRemoteControlReceiver.h"

KDRemoteControlReceiver& KDRemoteControlReceiver::shared()
{
    static KDRemoteControlReceiver receiver;
    return receiver;
}
