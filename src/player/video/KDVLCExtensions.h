#pragma once
#include <QString>

namespace vlc {
class MediaPlayer;
class Time;
} // namespace vlc

// The clock text of an engine time: "--:--" without a value (or for the
// engine's undefined-time markers), "[-]mm:ss" below one hour and
// "[-]h:mm:ss" from one hour; the sign only from minus one second.
QString fixedStringValue(const vlc::Time& time);

// Subtitle look of the player's next opened media: the font "HelveticaNeue"
// (the desktop's font matching picks the nearest installed face), the
// relative font size `size` and the 0xRRGGBB colour `rgbColor`.
void setSubtitlesFontSize(vlc::MediaPlayer* player, int size, int rgbColor);
