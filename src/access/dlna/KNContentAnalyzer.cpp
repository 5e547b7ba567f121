/*
 * Turns a parsed ContentDirectory object into a media item. The object's class selects a branch,
 * the branch sorts the resources by MIME type and keeps one address, and the host in the finished
 * item is then rewritten to the one the server was reached at. The same kind of MIME tables also
 * answers the lookups between types and file extensions. What the rewriting remembers between
 * items is kept per thread, so it needs no lock.
 */
#include "access/dlna/KNContentAnalyzer.h"

#include "model/KNMediaFormats.h"
#include "model/KNUtils.h"
#include "platform/upnp/Didl.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Compares exactly and with case; a null text is in no list. The length comes from the array's
// type, so entries can be added without keeping a count.
template <size_t N>
bool inList(const char* mime, const char* const (&list)[N])
{
    if (!mime)
        return false;
    for (const char* entry : list)
        if (std::strcmp(mime, entry) == 0)
            return true;
    return false;
}

// "text/plain" counts as a subtitle, so a plain text resource of a video ends up among the video's
// subtitles.
const char* const kSubtitleMimes[] = {
    "application/x-srt", "application/srt",   "text/srt",         "application/x-subrip", "application/subrip",
    "application/srt",   "text/plain",        "application/smil", "application/smil",     "smi/caption",
    "application/s2k",   "application/ssa",   "application/ass",
};

const char* const kImageMimes[] = {
    "image/bmp",  "image/x-ms-bmp", "image/x-bmp",   "image/gif",     "image/ico",
    "image/icon", "image/x-icon",   "image/vnd.microsoft.icon",       "image/jpeg",
    "image/jpg",  "image/jpe",      "image/png",     "image/x-png",   "image/tiff",
    "image/tif",  "image/tiff-fx",  "image/x-tiff",  "image/heif",    "image/heic",
    "image/heif-sequence",          "image/heic-sequence",
};

// Matched with case, as it stands in the list: "video/mp4" is native, "VIDEO/MP4" is not.
const char* const kNativeVideoMimes[] = {
    "video/3gp", "video/3gpp", "video/mp4", "video/MP4V-ES", "video/mov", "video/quicktime", "video/m4v", "video/x-m4v",
};

struct ExtensionRow {
    const char* extension;
    // The list does not own its entries; they may live only as long as the call that passes them,
    // so a row must not be stored for later.
    std::initializer_list<const char*> mimes;
};

// Rows are tried in order and the first that lists the type wins. The comparison heeds case, and a
// type found in no row gives `fallback`, so the caller cannot tell an unknown type from a listed
// one by the result.
QString lookUp(const QString& mime, std::initializer_list<ExtensionRow> rows, const char* fallback)
{
    for (const ExtensionRow& row : rows)
        for (const char* each : row.mimes)
            if (mime == QLatin1String(each))
                return QString::fromLatin1(row.extension);
    return QString::fromLatin1(fallback);
}

// A MIME type as the tables take it, in UTF-8: a short ASCII one is copied
// onto the stack, anything else converted.
class MimeText {
public:
    explicit MimeText(const QString& mime)
    {
        const qsizetype size = mime.size();
        // Strictly less than the buffer's 64 bytes leaves room for the closing zero: 63 characters
        // still fit, 64 are converted. An empty type passes here and gives "", not null.
        if (size < qsizetype(sizeof m_ascii)) {
            const char16_t* const chars = QStringView(mime).utf16();
            qsizetype i = 0;
            // Stops at the first non-ASCII character, which leaves `i` short of `size` and sends
            // the whole text to the conversion below.
            for (; i < size && chars[i] < 0x80; ++i)
                m_ascii[i] = char(chars[i]);
            if (i == size) {
                m_ascii[size] = '\0';
                m_text = m_ascii;
                return;
            }
        }
        // The member keeps the converted bytes alive, since m_text only points into them.
        m_converted = mime.toUtf8();
        m_text = m_converted.constData();
    }
    // m_text may point into this object's own m_ascii, so a copied pointer would refer to the
    // buffer of the other object.
    MimeText(const MimeText&) = delete;
    MimeText& operator=(const MimeText&) = delete;
    const char* get() const { return m_text; }

private:
    char m_ascii[64];
    QByteArray m_converted;
    const char* m_text = nullptr;
};

bool isConverted(const upnp::MediaResource& res)
{
    // Only an exact "1" counts; a resource that says nothing about conversion is treated as
    // unconverted and so is preferred.
    return res.conversion == QLatin1String("1");
}

bool isThumbnailProfile(const upnp::MediaResource& res)
{
    return res.profileName == QLatin1String("JPEG_TN") || res.profileName == QLatin1String("PNG_TN");
}

QString firstAlbumArt(const upnp::MediaObject& object)
{
    for (const QString& art : object.albumArts)
        if (!art.isEmpty())
            return art;
    return QString();
}

void appendOnce(QStringList& list, const QString& value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

// A thumbnail resource (of MIME type `mime`) of a video or music object: only
// a picture this device can show, with a thumbnail profile, and only while
// there is none.
void takeThumbnail(KNDLNAMediaItem& item, const upnp::MediaResource& res, const MimeText& mime)
{
    if (item.icon.isEmpty() && KNContentAnalyzer::imageMimeSupported(mime.get()) && isThumbnailProfile(res))
        item.icon = res.uri;
}

void fillCommon(KNDLNAMediaItem& item, const upnp::MediaObject& object, qint32 type)
{
    item.type = type;
    item.objectID = object.id;
    item.parentID = object.parentId;
    item.name = object.title;
}

// The first "://" of chars[from, size) (the place of its ":"), or -1: the
// text of an object runs to a few hundred characters with a ":" in every
// prefixed name, time and protocolInfo, and "://" only in its addresses.
qsizetype findSchemeMark(const char16_t* chars, qsizetype from, qsizetype size)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const auto at = [chars](qsizetype place) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + place)); };
    const __m128i colon = _mm_set1_epi16(':');
    const __m128i slash = _mm_set1_epi16('/');
    // Eight places are tested at once by comparing the text at i, i + 1 and i + 2. The last of
    // these loads reads up to chars[i + 9], so the loop may go on only while i + 10 is within
    // `size`.
    for (; i + 10 <= size; i += 8) {
        const __m128i marks = _mm_and_si128(_mm_cmpeq_epi16(at(i), colon),
                                            _mm_and_si128(_mm_cmpeq_epi16(at(i + 1), slash), _mm_cmpeq_epi16(at(i + 2), slash)));
        // The mask has two bits for each UTF-16 unit, hence the halving. A mark at the fourth
        // place of the block sets bits 6 and 7, the count of trailing zeros is 6, and the result
        // is i + 3.
        if (const int mask = _mm_movemask_epi8(marks))
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    // Covers the tail of at most nine units that the block loop leaves, or the whole text without
    // SSE2. A start at or past the end falls through to -1, which replaceHost relies on when it
    // skips ahead.
    for (; i + 2 < size; ++i)
        if (chars[i] == u':' && chars[i + 1] == u'/' && chars[i + 2] == u'/')
            return i;
    return -1;
}

// QStringView::compare(..., Qt::CaseInsensitive) == 0 for two texts of one
// length, quick where both characters at a place are ASCII.
bool equalIgnoringCase(QStringView a, QStringView b)
{
    // Only A to Z are folded here. `b` must be at least as long as `a`, because the loop runs over
    // the length of `a` and indexes both.
    const auto lower = [](char16_t u) { return u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u; };
    bool ascii = true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        // A pair with a non-ASCII unit decides nothing yet. A difference between two ASCII units
        // still ends the comparison at once, while an apparent match is left to Qt's full case
        // rules at the end.
        if (x >= 0x80 || y >= 0x80)
            ascii = false;
        else if (lower(x) != lower(y))
            return false;
    }
    return ascii || a.compare(b, Qt::CaseInsensitive) == 0;
}

// "http://OLD" replaced by "http://NEW" where ":", "/" or the end follows;
// the prefix is matched without regard to case. `oldPrefix` starts with
// "http://", so candidates are the exact "://" marks, checked around them.
QString replaceHost(const QString& text, const QString& oldPrefix, const QString& newPrefix)
{
    constexpr qsizetype kSchemeLength = 4; // "http" before "://"
    // A text shorter than the prefix cannot contain it; this also settles empty fields without a
    // search.
    if (text.size() < oldPrefix.size())
        return text;
    QString result;
    qsizetype from = 0;
    // A mark before place 4 has no room for "http" in front of it. Starting here keeps `at` below
    // from becoming negative.
    qsizetype search = kSchemeLength;
    const char16_t* const chars = QStringView(text).utf16();
    while (true) {
        const qsizetype mark = findSchemeMark(chars, search, text.size());
        // Marks are found in rising order, so once the prefix would run past the end of the text
        // at one of them, it would at each later one too.
        if (mark < 0 || mark - kSchemeLength + oldPrefix.size() > text.size())
            break;
        const qsizetype at = mark - kSchemeLength;
        // Moves past this mark before any `continue`, so that the loop advances in every case.
        search = mark + 1;
        if (!equalIgnoringCase(QStringView(text).mid(at, oldPrefix.size()), oldPrefix))
            continue;
        const qsizetype after = at + oldPrefix.size();
        const bool bounded = after == text.size() || text.at(after) == QLatin1Char(':') || text.at(after) == QLatin1Char('/');
        if (!bounded || QStringView(text).mid(at, oldPrefix.size()) == newPrefix) {
            // The text stays as it is here (the usual case when the server's
            // address is the one asked for): nothing is copied for it.
            search = std::max(search, after + kSchemeLength);
            continue;
        }
        // A null result means that nothing has been replaced yet. The reserve allows for the
        // growth of four replacements: a new prefix 3 characters longer asks for 12 extra. More
        // than four still work, at the cost of growing the buffer.
        if (result.isNull())
            result.reserve(text.size() + 4 * std::max<qsizetype>(0, newPrefix.size() - oldPrefix.size()));
        // `from` is the end of the source text already taken over; the stretch between it and this
        // match is copied unchanged.
        result += QStringView(text).mid(from, at - from);
        result += newPrefix;
        from = after;
        // The next replacement can begin at `after` at the earliest, which puts its "://" at least
        // four places further on. The result may lie beyond the text; the next search then finds
        // nothing.
        search = std::max(search, after + kSchemeLength);
    }
    // `from` moves only with a replacement, and then past a prefix that is never empty, so 0 is a
    // reliable sign.
    if (from == 0)
        return text; // nothing replaced: the same shared text
    result += QStringView(text).mid(from);
    return result;
}

// True when `rest` (what follows an address's authority) holds only
// characters every address may carry in its path, query and fragment, with at
// most one "#" and no percent sign: such a rest neither invalidates the address
// nor changes its host.
constexpr std::array<bool, 128> restMarks()
{
    std::array<bool, 128> marks{};
    for (const char c : std::string_view("-._~!$&'()*+,;=:@/?"))
        marks[size_t(c)] = true;
    return marks;
}
constexpr std::array<bool, 128> kRestMarks = restMarks();

bool isPlainRest(QStringView rest)
{
    bool fragment = false;
    for (const QChar c : rest) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            continue;
        // "#" is not among the marks because it is plain only once: the first one starts the
        // fragment.
        if (u == '#') {
            if (fragment)
                return false;
            fragment = true;
            continue;
        }
        // The range test has to come first, as it keeps the index within the table's 128 entries.
        if (u > 0x7f || !kRestMarks[u])
            return false;
    }
    return true;
}

// The first character must be a letter; digits, "+", "-" and "." may follow. "h2" passes, "2h" and
// an empty text do not.
bool isSchemeName(QStringView scheme)
{
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        const char16_t u = scheme[i].unicode();
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!letter && (i == 0 || !((u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.')))
            return false;
    }
    return !scheme.isEmpty();
}

// KNUtils::ipFromURL, remembered per thread for the last "scheme://authority":
// a page lists many addresses on one server, and the host depends on the
// authority alone when the rest is plain.
QString hostOf(const QString& address)
{
    thread_local QString lastAuthority;
    thread_local QString lastHost;
    const qsizetype scheme = QStringView(address).indexOf(QStringView(u"://"));
    // A missing mark (-1), a mark at the very start (0) or an odd scheme goes to the full parser,
    // and nothing is remembered for it.
    if (scheme <= 0 || !isSchemeName(QStringView(address).first(scheme)))
        return KNUtils::ipFromURL(address);
    qsizetype end = scheme + 3;
    while (end < address.size() && address.at(end) != QLatin1Char('/') && address.at(end) != QLatin1Char('?')
           && address.at(end) != QLatin1Char('#'))
        ++end;
    const QStringView authority = QStringView(address).first(end);
    // Tested before the remembered host is used: a rest that is not plain could change how the
    // address as a whole is read, so that address is parsed in full and the memory left alone.
    if (!isPlainRest(QStringView(address).sliced(end)))
        return KNUtils::ipFromURL(address);
    // A new thread starts with an empty key, which equals no authority, since each holds at least
    // a scheme and "://". Case counts here; a difference in case only costs another parse.
    if (authority != lastAuthority) {
        lastHost = KNUtils::ipFromURL(authority.toString());
        lastAuthority = authority.toString();
    }
    return lastHost;
}

// "http://HOST" and "http://IP", remembered per thread for the last host
// and address: the items of a page share them.
struct HostPrefixes {
    QString host;
    QString ip;
    QString oldPrefix;
    QString newPrefix;
};

const HostPrefixes& prefixesFor(const QString& host, const QString& ip)
{
    thread_local HostPrefixes last;
    // A null oldPrefix marks the first call on this thread. The reference returned below refers to
    // the thread's one record, so a later call with another host or address changes what it shows.
    if (last.oldPrefix.isNull() || host != last.host || ip != last.ip) {
        last.host = host;
        last.ip = ip;
        last.oldPrefix = QStringLiteral("http://") + host;
        last.newPrefix = QStringLiteral("http://") + ip;
    }
    return last;
}

// Whether the ContentDirectory class `cls` begins with `prefix`, compared in
// place.
bool hasClassPrefix(QStringView cls, std::string_view prefix)
{
    if (cls.size() < qsizetype(prefix.size()))
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (cls[qsizetype(i)] != QLatin1Char(prefix[i]))
            return false;
    return true;
}

} // namespace

// The result is never null: a class that fits none of the four prefixes still becomes an item, of
// the unknown type.
KNDLNAMediaItemPtr KNContentAnalyzer::analyze(const upnp::MediaObject& object, const QString& ip)
{
    KNDLNAMediaItemPtr item;
    const QString& cls = object.objectClass;
    // Comparing only the beginning takes derived classes along: "object.container.storageFolder"
    // is a folder and "object.item.videoItem.movie" a video.
    if (hasClassPrefix(cls, "object.container")) {
        // No url is set on a folder here, so its album art is what can supply the host for the
        // rewriting below.
        item = KNDLNAMediaItem::item();
        fillCommon(*item, object, KNDLNAMediaItemTypeFolder);
        item->icon = firstAlbumArt(object);
    } else if (hasClassPrefix(cls, "object.item.videoItem")) {
        item = analyzeVideo(object);
    } else if (hasClassPrefix(cls, "object.item.audioItem")) {
        item = analyzeMusic(object);
    } else if (hasClassPrefix(cls, "object.item.imageItem")) {
        item = analyzeImage(object);
    } else {
        item = analyzeUnknown(object);
    }
    // Has to come last, because it reads the host from the url or icon that the branch above has
    // just chosen.
    updateIpAddress(ip, *item);
    return item;
}

// Keeps the ids, the title and the kind only. The resources are not looked at, so no address is
// set.
KNDLNAMediaItemPtr KNContentAnalyzer::analyzeUnknown(const upnp::MediaObject& object)
{
    auto item = KNDLNAMediaItem::item();
    fillCommon(*item, object, KNDLNAMediaItemTypeUnknown);
    return item;
}

KNDLNAMediaItemPtr KNContentAnalyzer::analyzeVideo(const upnp::MediaObject& object)
{
    auto item = std::make_shared<KNDLNAVideoMediaItem>();
    fillCommon(*item, object, KNDLNAMediaItemTypeVideo);
    item->didl = object.didl;
    // Subtitles are gathered in the order found, each once: the caption address, the subtitle
    // file, the descriptions, then those of the resources.
    QStringList subtitles;
    if (!object.captionInfo.isEmpty())
        subtitles.append(object.captionInfo);
    if (!object.subtitleFile.isEmpty() && object.subtitleFile != object.captionInfo)
        subtitles.append(object.subtitleFile);
    for (const QString& text : object.subtitleDescriptions)
        appendOnce(subtitles, text);
    // Set before the resources are read, so album art takes precedence over a thumbnail resource.
    item->icon = firstAlbumArt(object);

    bool chosen = false;
    bool chosenUnconverted = false;
    for (const upnp::MediaResource& res : object.resources) {
        const MimeText mime(res.mimeType);
        switch (getResourceType(mime.get())) {
        case KNResourceTypeVideo:
            // The first video resource is taken for want of a better one, and gives way only once:
            // when it is converted and a later one is not. With converted, original, original in
            // that order, the second is kept. All fields are replaced together, so they describe
            // one and the same resource.
            if (!chosen || (!chosenUnconverted && !isConverted(res))) {
                chosen = true;
                chosenUnconverted = !isConverted(res);
                item->url = res.uri;
                item->mime = res.mimeType;
                item->native = videoMimeNative(mime.get());
                // Negative durations and sizes are stored as 0.
                item->duration = res.durationSeconds > 0 ? res.durationSeconds : 0;
                item->size = res.size > 0 ? res.size : 0;
            }
            // Read from each video resource, including those not chosen for playing.
            appendOnce(subtitles, res.subtitleFileUri);
            break;
        case KNResourceTypePicture:
            takeThumbnail(*item, res, mime);
            break;
        case KNResourceTypeSubtitle:
            appendOnce(subtitles, res.uri);
            break;
        default:
            break;
        }
    }
    item->subtitles = subtitles;
    return item;
}

KNDLNAMediaItemPtr KNContentAnalyzer::analyzeMusic(const upnp::MediaObject& object)
{
    auto item = std::make_shared<KNDLNAMusicMediaItem>();
    fillCommon(*item, object, KNDLNAMediaItemTypeMusic);
    item->didl = object.didl;
    // Only the first of several artists is kept; without one the field is left as it was created.
    if (!object.artists.isEmpty())
        item->artist = object.artists.first();
    item->album = object.album;
    item->icon = firstAlbumArt(object);
    bool chosen = false;
    bool chosenUnconverted = false;
    for (const upnp::MediaResource& res : object.resources) {
        const MimeText mime(res.mimeType);
        switch (getResourceType(mime.get())) {
        case KNResourceTypeAudio:
            // The same choice as for videos: the first audio resource, unless it is converted and
            // a later one is not. An original, once taken, is not replaced.
            if (!chosen || (!chosenUnconverted && !isConverted(res))) {
                chosen = true;
                chosenUnconverted = !isConverted(res);
                item->url = res.uri;
                item->mime = res.mimeType;
                item->duration = res.durationSeconds > 0 ? res.durationSeconds : 0;
                item->native = KNMediaFormats::musicMimeNative(res.mimeType);
            }
            break;
        case KNResourceTypePicture:
            takeThumbnail(*item, res, mime);
            break;
        default:
            break;
        }
    }
    return item;
}

KNDLNAMediaItemPtr KNContentAnalyzer::analyzeImage(const upnp::MediaObject& object)
{
    auto item = std::make_shared<KNDLNAImageMediaItem>();
    fillCommon(*item, object, KNDLNAMediaItemTypeImage);
    item->didl = object.didl;
    item->icon = firstAlbumArt(object);
    bool chosen = false;
    // Below the lowest score of 0, so the first picture beats it.
    int bestScore = -1;
    for (const upnp::MediaResource& res : object.resources) {
        const MimeText mime(res.mimeType);
        if (getResourceType(mime.get()) != KNResourceTypePicture)
            continue;
        const bool showable = imageMimeSupported(mime.get());
        const bool converted = isConverted(res);
        // Being showable weighs more than being unconverted: 3 for a showable original, 2 for a
        // showable converted picture, 1 for an original this device cannot show, 0 for a converted
        // one it cannot show.
        const int score = showable ? (converted ? 2 : 3) : (converted ? 0 : 1);
        int width = 0;
        int height = 0;
        // Values that do not match stay 0: "1920x1080" fills both, "1920" the width alone, an
        // empty resolution neither.
        std::sscanf(res.resolution.toLatin1().constData(), "%dx%d", &width, &height);
        // Among equal scores both sides must be larger. After 640x480, a picture of 1024x768 takes
        // its place, while one of 1024x480 does not.
        if (!chosen || score > bestScore
            || (score == bestScore && width > item->width && height > item->height)) {
            chosen = true;
            bestScore = score;
            item->url = res.uri;
            item->mime = res.mimeType;
            item->width = width;
            item->height = height;
        }
        // Runs for each picture resource, the one just chosen included, and only while neither
        // album art nor an earlier thumbnail has filled the icon.
        if (item->icon.isEmpty() && isThumbnailProfile(res))
            item->icon = res.uri;
    }
    return item;
}

// Prefixes decide first; two application types are named singly because their names carry no such
// prefix. No entry of the subtitle table begins with "video/", "audio/" or "image/", so the order
// of the tests does not change a result.
int KNContentAnalyzer::getResourceType(const char* mime)
{
    if (!mime)
        return KNResourceTypeOther;
    if (std::strncmp(mime, "video/", 6) == 0 || std::strcmp(mime, "application/vnd.rn-realmedia-vbr") == 0)
        return KNResourceTypeVideo;
    if (std::strncmp(mime, "audio/", 6) == 0 || std::strcmp(mime, "application/ogg") == 0)
        return KNResourceTypeAudio;
    if (std::strncmp(mime, "image/", 6) == 0)
        return KNResourceTypePicture;
    if (inList(mime, kSubtitleMimes))
        return KNResourceTypeSubtitle;
    return KNResourceTypeOther;
}

bool KNContentAnalyzer::videoMimeNative(const char* mime)
{
    return inList(mime, kNativeVideoMimes);
}

bool KNContentAnalyzer::imageMimeSupported(const char* mime)
{
    return inList(mime, kImageMimes);
}

void KNContentAnalyzer::updateIpAddress(const QString& ip, KNDLNAMediaItem& item)
{
    if (ip.isEmpty())
        return;
    // Read before anything is rewritten. The host of the url counts for all fields, and the icon
    // is asked only when the url gives none.
    QString host = hostOf(item.url);
    if (host.isEmpty())
        host = hostOf(item.icon);
    if (host.isEmpty())
        return;
    // The reference stays valid through the replacements below, because replaceHost does not call
    // prefixesFor.
    const HostPrefixes& prefixes = prefixesFor(host, ip);
    const QString& oldPrefix = prefixes.oldPrefix;
    const QString& newPrefix = prefixes.newPrefix;
    item.url = replaceHost(item.url, oldPrefix, newPrefix);
    item.didl = replaceHost(item.didl, oldPrefix, newPrefix);
    item.icon = replaceHost(item.icon, oldPrefix, newPrefix);
    if (auto* video = dynamic_cast<KNDLNAVideoMediaItem*>(&item))
        for (QString& subtitle : video->subtitles)
            subtitle = replaceHost(subtitle, oldPrefix, newPrefix);
}

QString KNContentAnalyzer::replaceInString(const QString& string, const QString& target, const QString& replacement)
{
    QString result = string;
    // An empty target leaves the text unchanged. Unlike replaceHost, this asks for no boundary
    // after the match, so it also replaces within longer words.
    if (!target.isEmpty())
        result.replace(target, replacement, Qt::CaseInsensitive);
    return result;
}

QString KNContentAnalyzer::videoExtensionFromMime(const QString& mime)
{
    // A type in no row is given "avi": "video/x-matroska" yields "mkv", but "video/webm" yields
    // the fallback.
    return lookUp(mime,
                  {
                      {"3gp", {"video/3gp", "video/3gpp"}},
                      {"mp4", {"video/mp4", "video/MP4V-ES"}},
                      {"mov", {"video/mov", "video/quicktime"}},
                      {"m4v", {"video/m4v", "video/x-m4v"}},
                      {"avi", {"video/vnd.avi", "video/avi", "video/msvideo", "video/x-msvideo", "video/ms-video",
                               "video/x-ms-video"}},
                      {"mkv", {"video/x-matroska", "video/matroska", "video/x-mkv", "video/mkv"}},
                      {"mpg", {"video/mpeg", "video/mpg", "video/MP2T", "video/MP2P", "video/MP1S", "video/ts",
                               "video/ps"}},
                      {"asf", {"video/asf", "video/ms-asf", "video/x-ms-asf", "video/vnd.ms-asf"}},
                      {"flv", {"video/flv", "video/x-flv"}},
                      {"ogg", {"video/ogg"}},
                      {"vob", {"video/dvd", "video/vob", "video/ms-vob", "video/x-ms-vob", "video/vnd.ms-vob"}},
                      {"wmv", {"video/wmv", "video/ms-wmv", "video/x-ms-wmv", "video/vnd.ms-wmv"}},
                  },
                  "avi");
}

QString KNContentAnalyzer::musicExtensionFromMime(const QString& mime)
{
    // An unlisted type such as "audio/opus" yields "audio", the fallback, rather than an empty
    // text.
    return lookUp(mime,
                  {
                      {"m4a", {"audio/aac", "audio/x-aac", "audio/x-m4a", "audio/x-m4b", "audio/x-m4p", "audio/mp4"}},
                      {"mp3", {"audio/mp3", "audio/x-mp3", "audio/mpeg"}},
                      {"wav", {"audio/wav", "audio/x-wav", "audio/wave", "audio/vnd.wave"}},
                      {"aif", {"audio/aiff", "audio/x-aiff"}},
                      {"flac", {"audio/x-flac", "audio/flac"}},
                      {"ogg", {"audio/ogg", "audio/oga"}},
                      {"wma", {"audio/x-ms-wma", "audio/ms-wma", "audio/wma", "audio/x-wma"}},
                  },
                  "audio");
}

QString KNContentAnalyzer::imageExtensionFromMime(const QString& mime)
{
    // An unlisted type such as "image/webp" yields "jpg".
    return lookUp(mime,
                  {
                      {"bmp", {"image/bmp", "image/x-ms-bmp", "image/x-bmp"}},
                      {"gif", {"image/gif"}},
                      {"ico", {"image/ico", "image/icon", "image/x-icon", "image/vnd.microsoft.icon"}},
                      {"jpg", {"image/jpeg", "image/jpg", "image/jpe"}},
                      {"heic", {"image/heif", "image/heic", "image/heif-sequence", "image/heic-sequence"}},
                      {"png", {"image/png", "image/x-png"}},
                      {"tif", {"image/tiff", "image/tif", "image/tiff-fx", "image/x-tiff"}},
                  },
                  "jpg");
}

QString KNContentAnalyzer::extensionFromMime(const QString& mime)
{
    // Only the prefix decides here, so an unlisted subtype still gets its branch's fallback.
    // "application/ogg" gives a null string, although getResourceType counts it as audio.
    if (mime.startsWith(QLatin1String("video/")))
        return videoExtensionFromMime(mime);
    if (mime.startsWith(QLatin1String("audio/")))
        return musicExtensionFromMime(mime);
    if (mime.startsWith(QLatin1String("image/")))
        return imageExtensionFromMime(mime);
    return QString();
}

QString KNContentAnalyzer::imageMimeFromExtension(const QString& extension)
{
    // The extension is expected without its dot: "JPG" is found, ".jpg" is not. This is no exact
    // inverse of imageExtensionFromMime, which turns "image/heif" into "heic", while "heif" gives
    // "image/heif" here.
    const QString ext = extension.toLower();
    static const struct {
        const char* mime;
        std::initializer_list<const char*> extensions;
    } kRows[] = {
        {"image/jpeg", {"jpg", "jpeg"}}, {"image/png", {"png"}},         {"image/heic", {"heic"}},
        {"image/heif", {"heif"}},        {"image/gif", {"gif"}},         {"image/tiff", {"tif", "tiff"}},
        {"image/ico", {"ico"}},          {"image/bmp", {"bmp"}},
    };
    for (const auto& row : kRows)
        for (const char* each : row.extensions)
            if (ext == QLatin1String(each))
                return QString::fromLatin1(row.mime);
    return QString();
}
