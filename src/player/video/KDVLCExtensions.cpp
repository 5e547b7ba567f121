/*
 * Formats engine times as clock text and passes a subtitle font on to an engine player; the two
 * functions share no state.
 */
#include "player/video/KDVLCExtensions.h"

#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/Time.h"

#include <cstdlib>

QString fixedStringValue(const vlc::Time& time)
{
    if (!time.hasValue())
        return QStringLiteral("--:--");
    const qint64 milliseconds = time.intValue();
    if (milliseconds == 2147483647LL || milliseconds == -2147483648LL)
        return QStringLiteral("--:--");
    const qint64 seconds = milliseconds / 1000; // truncated toward zero
    const qint64 absolute = seconds < 0 ? -seconds : seconds;
    // The sign comes from the milliseconds: -999 truncates to 0 seconds and prints "00:00", while
    // -1000 prints "-00:01".
    const char* sign = milliseconds < -999 ? "-" : "";
    if (absolute < 3600)
        return QString::asprintf("%s%02lld:%02lld", sign, absolute / 60, absolute % 60);
    return QString::asprintf("%s%01lld:%02lld:%02lld", sign, absolute / 3600, (absolute / 60) % 60, absolute % 60);
}

void setSubtitlesFontSize(vlc::MediaPlayer* player, int size, int rgbColor)
{
    if (!player)
        return;
    player->setTextRendererFont(QStringLiteral("HelveticaNeue"), size, rgbColor);
}
