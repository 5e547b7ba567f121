#pragma once
#include <QString>
#include <QStringList>

// Small media files made by ffmpeg at test time, once per test process, in a
// temporary folder that lives until the process ends. Every function returns
// the absolute path, or an empty string when ffmpeg failed (the test then
// fails with the ffmpeg output in its log).
namespace fixtures {

// H.264/AAC mp4, 320x240, 25 fps, a sine tone.
QString mp4(int seconds = 3);
// Matroska, 6 seconds, 320x240: two audio tracks (languages "eng" titled
// "English" and "ger" titled "Deutsch"), two subtitle tracks (language "eng"
// titled "English", "fre" titled "Francais"; each shows one line from 0.5 s
// to 5.5 s; neither is marked default) and three chapters "Intro" (0 s), "Middle" (2 s), "End" (4 s).
QString mkvWithTracks();
// A file with an .mp4 name whose content is not a media file.
QString brokenFile();
// An audio-only mp3 with title, artist and album tags.
QString mp3(int seconds = 2);
// A file `name` made once per process by ffmpeg with `args` (input and
// output options; the output path is added last).
QString made(const QString& name, const QStringList& args);
// A stereo sine tone of `frequency` Hz, titled "Tone <frequency>", in the
// format of `extension` ("mp3", "flac", "m4a", "wav").
QString tone(int frequency, int seconds, const QString& extension = QStringLiteral("mp3"));
// The same as a WAV of 192 kHz, 32-bit stereo: many bytes for each second.
QString wideTone(int frequency, int seconds);
// Writes a one-cue SubRip file `name` in `dir` showing `text` from 0 to 10 s.
QString writeSrt(const QString& dir, const QString& name, const QString& text);

} // namespace fixtures
