/*
 * Answers questions about extensions and MIME types from fixed lists. Each list is turned once
 * into a lookup set, while the methods that return a list read the arrays directly, so both views
 * share one source. The checks for video and music try the native set first and the wider list
 * second. FLAC is the one format whose native answer is settled at run time, through an atomic, a
 * mutex and a resolver. The remaining functions pair subtitle names with video names and score the
 * words of a text against a word list.
 */
#include "model/KNMediaFormats.h"

#include "model/FileNames.h"

#include <QSet>

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <vector>

namespace {

constexpr const char* kVideoExtensions[] = {
    "3g2", "3gp", "3gp2", "3gpp", "3p2", "aaf", "ajp", "amv", "amx", "arf", "asf", "asx", "avi",
    "axm", "bik", "bin", "bmk", "bsf", "camrec", "cmrec", "cst", "cvc", "d2v", "d3v", "dat",
    "dce", "dck", "dir", "divx", "dmb", "dpa", "dpg", "dream", "dv", "dv-avi", "dvdmedia", "dvr",
    "dvr-ms", "dvx", "dxr", "evo", "eye", "f4p", "f4v", "fbr", "fbz", "flc", "flh", "fli", "flv",
    "gfp", "gts", "hdmov", "hkm", "ismc", "ismv", "ivf", "ivr", "jts", "jtv", "m1pg", "m21",
    "m2p", "m2t", "m2ts", "m2v", "m4v", "mgv", "mj2", "mjp", "mkv", "mnv", "mod", "moi", "mov",
    "mp21", "mp4", "mpeg", "mpg", "mpl", "mpls", "mpv", "mqv", "mts", "mtv", "mvb", "mvd", "mve",
    "mxf", "nsv", "nuv", "ogm", "ogv", "ogx", "pgi", "piv", "pmf", "pro", "psh", "pxv", "qtl",
    "qtz", "r3d", "rdb", "rec", "rm", "rmd", "rmp", "rms", "rmvb", "roq", "rsx", "rv", "scc",
    "scm", "smk", "ssm", "svi", "swf", "tivo", "tod", "tp", "tp0", "tpd", "trp", "ts", "tsp",
    "tvs", "vc1", "vcv", "vdo", "vdr", "vgz", "viewlet", "vob", "vp6", "vp7", "vro", "webm",
    "wmv", "wmx", "wtv", "wvx", "xej", "xel", "xesc", "xfl", "xlmv", "xvid", "yuv", "zm1", "zm2",
    "zm3", "zmv", "video",
};
// Ties the array to a fixed length, so adding or losing an entry stops the build until this number
// is changed too.
static_assert(std::size(kVideoExtensions) == 155);

// Each entry is also in kVideoExtensions. One added only here would be supported but missing from
// videoExtensions(), which reads the longer list.
constexpr const char* kNativeVideoExtensions[] = {"3gp", "mp4", "mov", "m4v"};

constexpr const char* kImageExtensions[] = {
    "bmp", "gif", "ico", "jpg", "jpeg", "tif", "tiff", "png", "heic", "heif", "dng", "image",
};

constexpr const char* kNativeAudioExtensions[] = {
    "aac", "mp3", "aif", "aiff", "wav", "alac", "m4a", "m4b", "m4p",
};

// "flac" belongs here and not in the native list, so it stays supported when the platform player
// does not decode it. "rm" is a video extension as well, so both kinds of check accept it.
constexpr const char* kOtherAudioExtensions[] = {
    "act", "amr", "au", "awb", "dct", "dss", "dvf", "flac", "gsm", "iklax", "ivs", "mpc", "msv",
    "mxp4", "ogg", "oga", "ra", "rm", "raw", "tta", "vox", "wma", "pcm", "lpcm", "ac3", "audio",
};

constexpr const char* kNativeAudioMimeTypes[] = {
    "audio/aac", "audio/x-aac", "audio/x-m4a", "audio/x-m4b", "audio/x-m4p", "audio/mp4",
    "audio/mp3", "audio/x-mp3", "audio/mpeg", "audio/wav", "audio/x-wav", "audio/wave",
    "audio/vnd.wave", "audio/aiff", "audio/x-aiff",
};

// Kept apart from the native types because these two count as native only after decodesFlac() says
// yes.
constexpr const char* kFlacMimeTypes[] = {"audio/flac", "audio/x-flac"};

constexpr const char* kSubtitleExtensions[] = {"srt", "s2k", "smi", "smil", "ssa", "ass", "sub"};

// A set of short texts. Listing a folder looks up every file's extension, so
// texts of up to eight ASCII characters are packed into one integer each and
// found by a binary search rather than by hashing the text; the others are
// kept as text.
class TextSet {
public:
    template <std::size_t N>
    explicit TextSet(const char* const (&list)[N])
    {
        for (const char* item : list) {
            const QString text = QString::fromLatin1(item);
            if (const quint64 key = packed(text))
                m_packed.push_back(key);
            else
                m_others.insert(text);
        }
        // contains() uses a binary search, which needs the keys in ascending order.
        std::sort(m_packed.begin(), m_packed.end());
    }

    bool contains(QStringView text) const
    {
        if (const quint64 key = packed(text))
            return std::binary_search(m_packed.begin(), m_packed.end(), key);
        // Texts over eight characters end up here, such as the MIME types. A set whose entries
        // were all packed answers at once, without building a QString.
        return !m_others.isEmpty() && m_others.contains(text.toString());
    }

private:
    // The characters' codes one byte each; 0 for a text that does not fit
    // (empty, longer than eight, or holding a character outside 1..127).
    // Distinct texts that fit give distinct keys.
    static quint64 packed(QStringView text)
    {
        if (text.isEmpty() || text.size() > 8)
            return 0;
        quint64 key = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == 0 || u >= 0x80)
                return 0;
            // Each character moves the earlier ones up by one byte: "mp4" becomes 0x6D7034. Eight
            // characters fill the 64 bits, and as no byte is zero, texts of different length
            // cannot share a key.
            key = key << 8 | u;
        }
        return key;
    }

    std::vector<quint64> m_packed;
    QSet<QString> m_others;
};

// The sets are built on first use; function-local statics give the one-time,
// thread-safe initialisation.
const TextSet& videoSet()
{
    static const TextSet set(kVideoExtensions);
    return set;
}

const TextSet& nativeVideoSet()
{
    static const TextSet set(kNativeVideoExtensions);
    return set;
}

const TextSet& imageSet()
{
    static const TextSet set(kImageExtensions);
    return set;
}

const TextSet& nativeAudioSet()
{
    static const TextSet set(kNativeAudioExtensions);
    return set;
}

const TextSet& otherAudioSet()
{
    static const TextSet set(kOtherAudioExtensions);
    return set;
}

const TextSet& nativeMimeSet()
{
    static const TextSet set(kNativeAudioMimeTypes);
    return set;
}

const TextSet& flacMimeSet()
{
    static const TextSet set(kFlacMimeTypes);
    return set;
}

const TextSet& subtitleSet()
{
    static const TextSet set(kSubtitleExtensions);
    return set;
}

// The platform player's FLAC answer: unknown until set or until first asked,
// when the resolver finds it (once).
enum FlacAnswer : int { FlacUnknown, FlacNo, FlacYes };
std::atomic<int> g_platformDecodesFlac{FlacUnknown};

QMutex& flacMutex()
{
    static QMutex mutex;
    return mutex;
}

// Read and replaced only while flacMutex() is held, since a std::function may not be assigned in
// one thread while another uses it.
std::function<bool()>& flacResolver()
{
    static std::function<bool()> resolver;
    return resolver;
}

bool decodesFlac()
{
    // Once the answer is known, callers take this path without the mutex.
    const int known = g_platformDecodesFlac.load(std::memory_order_acquire);
    if (known != FlacUnknown)
        return known == FlacYes;
    QMutexLocker lock(&flacMutex());
    // Asked again under the lock, because another thread may have stored the answer while this one
    // waited; without this test the resolver could run twice.
    if (g_platformDecodesFlac.load(std::memory_order_acquire) == FlacUnknown) {
        // The resolver runs with the mutex held, so it must not call the FLAC setters or
        // platformDecodesFlac(): the mutex is not recursive and the thread would wait for itself.
        // Without a resolver the answer becomes no and is stored like any other.
        const bool decodes = flacResolver() ? flacResolver()() : false;
        g_platformDecodesFlac.store(decodes ? FlacYes : FlacNo, std::memory_order_release);
    }
    return g_platformDecodesFlac.load(std::memory_order_acquire) == FlacYes;
}

bool isNativeAudio(const QString& lower)
{
    if (nativeAudioSet().contains(lower))
        return true;
    return lower == QLatin1String("flac") && decodesFlac();
}

} // namespace

void KNMediaFormats::setPlatformDecodesFlac(bool decodes)
{
    // The lock makes a value set during a running resolver wait for it, so the set value is stored
    // last and wins.
    QMutexLocker lock(&flacMutex());
    g_platformDecodesFlac.store(decodes ? FlacYes : FlacNo, std::memory_order_release);
}

void KNMediaFormats::setPlatformDecodesFlacResolver(std::function<bool()> resolver)
{
    QMutexLocker lock(&flacMutex());
    flacResolver() = std::move(resolver);
    // Forgets any earlier answer, including a value set directly or the no stored before a
    // resolver existed, so the next question reaches the new resolver.
    g_platformDecodesFlac.store(FlacUnknown, std::memory_order_release);
}

bool KNMediaFormats::platformDecodesFlac()
{
    return decodesFlac();
}

bool KNMediaFormats::videoExtensionSupported(const QString& extension)
{
    return videoExtensionSupported(extension, nullptr);
}

bool KNMediaFormats::videoExtensionSupported(const QString& extension, bool* native)
{
    if (extension.isNull())
        return false;
    const QString lower = extension.toLower();
    // The native set has to be tried first: "mp4" is in both lists, and the longer one would
    // report it as not native.
    if (nativeVideoSet().contains(lower)) {
        if (native)
            *native = true;
        return true;
    }
    if (videoSet().contains(lower)) {
        if (native)
            *native = false;
        return true;
    }
    return false;
}

bool KNMediaFormats::videoNative(const QString& extension)
{
    return !extension.isNull() && nativeVideoSet().contains(extension.toLower());
}

bool KNMediaFormats::imageExtensionSupported(const QString& extension)
{
    return !extension.isNull() && imageSet().contains(extension.toLower());
}

bool KNMediaFormats::musicExtensionSupported(const QString& extension, bool* native)
{
    if (extension.isNull())
        return false;
    const QString lower = extension.toLower();
    // Whether a listed extension is native matters only to a caller that asks;
    // the others do not make the platform player's FLAC answer be looked up.
    if (native ? isNativeAudio(lower) : nativeAudioSet().contains(lower)) {
        if (native)
            *native = true;
        return true;
    }
    // A caller that passes no pointer gets its answer for "flac" from this list, with the resolver
    // left alone.
    if (otherAudioSet().contains(lower)) {
        if (native)
            *native = false;
        return true;
    }
    return false;
}

bool KNMediaFormats::musicExtensionSupported(const QString& extension)
{
    return musicExtensionSupported(extension, nullptr);
}

bool KNMediaFormats::musicNative(const QString& extension)
{
    bool native = false;
    // Passing a pointer makes the FLAC answer count. For "ogg" the call returns true but sets
    // native to false, so the result is false.
    return musicExtensionSupported(extension, &native) && native;
}

bool KNMediaFormats::musicExtensionNative(const QString& extension)
{
    return musicNative(extension);
}

bool KNMediaFormats::musicMimeNative(const QString& mimeType)
{
    if (mimeType.isNull())
        return false;
    if (nativeMimeSet().contains(mimeType))
        return true;
    // The set is tested first, so the resolver is asked only for a FLAC type and not for every
    // unknown one.
    return flacMimeSet().contains(mimeType) && decodesFlac();
}

QString KNMediaFormats::musicMimeForExtension(const QString& extension)
{
    // A null extension needs no test of its own: it equals none of the names below and falls
    // through to the null result.
    const QString lower = extension.toLower();
    if (lower == QLatin1String("mp3"))
        return QStringLiteral("audio/mpeg");
    if (lower == QLatin1String("m4a"))
        return QStringLiteral("audio/mp4");
    if (lower == QLatin1String("wav"))
        return QStringLiteral("audio/x-wav");
    if (lower == QLatin1String("flac"))
        return QStringLiteral("audio/flac");
    if (lower == QLatin1String("aif") || lower == QLatin1String("aiff"))
        return QStringLiteral("audio/x-aiff");
    if (lower == QLatin1String("wma"))
        return QStringLiteral("audio/x-ms-wma");
    return QString();
}

QString KNMediaFormats::videoMimeForExtension(const QString& extension)
{
    const QString lower = extension.toLower();
    if (lower == QLatin1String("3g2") || lower == QLatin1String("3gp") || lower == QLatin1String("3gp2")
        || lower == QLatin1String("3gpp") || lower == QLatin1String("3p2"))
        return QStringLiteral("video/3gpp");
    if (lower == QLatin1String("mp4"))
        return QStringLiteral("video/mp4");
    if (lower == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    if (lower == QLatin1String("m4v"))
        return QStringLiteral("video/x-m4v");
    return QString();
}

namespace {

// Keeps the first place of a repeated extension. The search through the list is linear, which
// suits arrays of this size.
template <size_t N>
void appendOnce(QStringList& list, const char* const (&items)[N])
{
    for (const char* item : items) {
        const QString extension = QString::fromLatin1(item);
        if (!list.contains(extension))
            list.append(extension);
    }
}

} // namespace

QStringList KNMediaFormats::availableSubtitlesExtensions()
{
    QStringList list;
    appendOnce(list, kSubtitleExtensions);
    return list;
}

QStringList KNMediaFormats::videoExtensions()
{
    QStringList list;
    appendOnce(list, kVideoExtensions);
    return list;
}

QStringList KNMediaFormats::imageExtensions()
{
    QStringList list;
    appendOnce(list, kImageExtensions);
    return list;
}

QStringList KNMediaFormats::musicExtensions()
{
    QStringList list;
    // Both calls fill the same list, so an extension found in both arrays would appear once, at
    // its native place.
    appendOnce(list, kNativeAudioExtensions);
    appendOnce(list, kOtherAudioExtensions);
    return list;
}

bool KNMediaFormats::subtitlesExtensionSupported(const QString& extension)
{
    return !extension.isNull() && subtitleSet().contains(extension.toLower());
}

bool KNMediaFormats::video(const QString& video, const QString& supportsSubtitles)
{
    if (video.isNull() || supportsSubtitles.isNull())
        return false;
    const auto base = [](const QString& name) {
        const qsizetype dot = fileNameExtensionDot(name);
        // A negative position means there is no extension, and the whole name is the base. The
        // views point into the caller's strings, which outlive the comparison.
        return dot < 0 ? QStringView(name) : QStringView(name).left(dot);
    };
    return videoBaseMatches(base(video), base(supportsSubtitles));
}

bool KNMediaFormats::videoBaseMatches(QStringView v, QStringView s)
{
    // `longer` starts with `prefix` followed by a dot.
    const auto extendsByDot = [](QStringView longer, QStringView prefix) {
        // The size test comes first and keeps at() in range. Asking for the dot means "film.en"
        // extends "film" but "films" does not.
        return longer.size() > prefix.size() && longer.at(prefix.size()) == QLatin1Char('.')
            && longer.startsWith(prefix);
    };
    if (s == v || extendsByDot(s, v))
        return true;
    // A subtitle named after the main part of a longer video name
    // (film.en.srt for film.part1.mkv): drop the subtitle's own short tag.
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    // With "film.en" the dot is at 4 and the size is 7, so the tag has 2 characters and "film" is
    // left, which "film.part1" extends. Any ending of two or three characters is cut, whatever it
    // says. A dot at position 0 does not count, so the name is never cut down to nothing.
    const qsizetype tag = dot > 0 ? s.size() - dot - 1 : -1;
    const QStringView t = (tag == 2 || tag == 3) ? s.left(dot) : s;
    return extendsByDot(v, t);
}

QStringList letterWords(const QString& text)
{
    QStringList words;
    QString current;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        // Letters outside the basic plane take two code units and must be classified as one code
        // point. A surrogate without its partner is no letter and splits the word.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (QChar::isLetter(c) || QChar::isMark(c)) {
            current.append(text.mid(i, width));
        } else if (!current.isEmpty()) {
            words.append(current.toLower());
            current.clear();
        }
        // The loop adds one itself, so only the second half of a pair is skipped here.
        i += width - 1;
    }
    // A text that ends in a letter has no separator to close its last word. "Film2Part" gives
    // "film" at the digit and "part" here.
    if (!current.isEmpty())
        words.append(current.toLower());
    return words;
}

int matchesWords(const QStringList& words, const QString& text)
{
    int level = 0;
    for (const QString& word : letterWords(text)) {
        // The words of the text arrive in lower case and the comparison is exact, so list entries
        // must be lower case to match.
        if (words.contains(word))
            return 2;
        // Once a stem has matched, later words are still tested for equality, as that can raise
        // the result to 2.
        if (level >= 1 || word.size() <= 6)
            continue;
        // Stems have at least 4 characters, since the word has 7 or more. "episodes" is cut to
        // "episo", which begins the entry "episode" and gives 1.
        const QString stem = word.chopped(3);
        for (const QString& candidate : words) {
            if (candidate.startsWith(stem)) {
                level = 1;
                break;
            }
        }
    }
    return level;
}
