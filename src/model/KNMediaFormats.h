#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Which file extensions (and MIME types) the application lists as video,
// music, picture or subtitle, and which of them the platform's own players
// decode ("native") rather than the libVLC engine. Extensions are passed
// without the dot and compared after lower-casing; MIME types are compared as
// given. Every method may be called from any thread.
class KNMediaFormats {
public:
    KNMediaFormats() = delete;

    // Whether the platform player (Qt Multimedia) decodes FLAC. When it does,
    // "flac" counts as native audio and "audio/flac" / "audio/x-flac" as
    // native MIME types. The application does not ask the multimedia backend
    // (which this library does not link) at start-up: it installs a resolver
    // that is called once, when the answer is first needed; a value set
    // directly wins over the resolver until a resolver is installed again.
    // False when neither was given.
    static void setPlatformDecodesFlac(bool decodes);
    static void setPlatformDecodesFlacResolver(std::function<bool()> resolver);
    static bool platformDecodesFlac();

    static bool videoExtensionSupported(const QString& extension);
    // A native video extension gives true and sets *native to true; another
    // listed video extension gives true and sets it to false; otherwise false
    // and *native is left alone. native may be null.
    static bool videoExtensionSupported(const QString& extension, bool* native);
    static bool videoNative(const QString& extension);

    static bool imageExtensionSupported(const QString& extension);

    // Native audio first (*native true), then the libVLC audio list
    // (*native false); otherwise false with *native left alone.
    static bool musicExtensionSupported(const QString& extension, bool* native);
    static bool musicExtensionSupported(const QString& extension);
    static bool musicNative(const QString& extension);
    static bool musicExtensionNative(const QString& extension);
    static bool musicMimeNative(const QString& mimeType);

    // Null QString for extensions without a known MIME type.
    static QString musicMimeForExtension(const QString& extension);
    static QString videoMimeForExtension(const QString& extension);

    static QStringList availableSubtitlesExtensions();
    // The listed extensions, in list order, each once (music: native first,
    // then the other audio extensions).
    static QStringList videoExtensions();
    static QStringList imageExtensions();
    static QStringList musicExtensions();
    static bool subtitlesExtensionSupported(const QString& extension);

    // Whether the subtitle file belongs to the video file (both plain file
    // names with extension): same base name, or one base name extends the
    // other by a dotted part such as a language code.
    static bool video(const QString& video, const QString& supportsSubtitles);
    // The same rule for names already stripped of their extensions.
    static bool videoBaseMatches(QStringView videoBase, QStringView subtitlesBase);
};

// The words of a text: split at every character that is not a letter (or a
// combining mark), empty parts dropped, each part lower-cased, in text order.
QStringList letterWords(const QString& text);

// How well the words of text match the list: 2 when one word equals a list
// entry, 1 when a word longer than 6 characters, cut by its last 3, begins
// some list entry, 0 otherwise (also for a text without words).
int matchesWords(const QStringList& words, const QString& text);
