#include "platform/upnp/Didl.h"

#include "platform/upnp/XmlLimits.h"

#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace upnp {

namespace {

const QString kDidlNs = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/");
const QString kDcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kUpnpNs = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/upnp/");
const QString kDlnaNs = QStringLiteral("urn:schemas-dlna-org:metadata-1-0/");
const QString kPvNs = QStringLiteral("http://www.pv.com/pvns/");
const QString kSecNs = QStringLiteral("http://www.sec.co.kr/");
// Where a page uses a prefix it never declares, the prefix is read in a
// namespace of this form, so that the object is still read.
const QString kUndeclaredNs = QStringLiteral("urn:undeclared-prefix:");
// A page naming more undeclared prefixes than this is refused.
constexpr int kMaxUndeclaredPrefixes = 32;

struct Prefix {
    QString prefix;
    QString uri;
};

// The prefixes servers use without always declaring them (minidlna's Search
// answers, for one, use pv: and sec: undeclared, though its Browse answers
// declare them).
QList<Prefix> vendorPrefixes()
{
    return {{QStringLiteral("dc"), kDcNs},
            {QStringLiteral("upnp"), kUpnpNs},
            {QStringLiteral("dlna"), kDlnaNs},
            {QStringLiteral("pv"), kPvNs},
            {QStringLiteral("sec"), kSecNs}};
}

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// Whether `text` holds a name with `prefix` ("<prefix:", " prefix:" before
// a name), as an element or attribute of the object would.
bool usesPrefix(QStringView text, QStringView prefix)
{
    const qsizetype length = prefix.size() + 1;
    for (qsizetype at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
        if (at == 0 || at + length >= text.size() || text[at + prefix.size()] != QLatin1Char(':'))
            continue;
        const QChar before = text[at - 1];
        if ((before == QLatin1Char('<') || before == QLatin1Char('/') || before.isSpace()) && isNameStart(text[at + length]))
            return true;
    }
    return false;
}

// The prefixes of names in `text` (a name start after "<", "</" or white
// space, then "prefix:" and a name start), other than xml and xmlns, in the
// order first seen. Text that only looks like a name adds a prefix nothing
// uses, which is harmless. Nothing when there are too many.
std::optional<QStringList> prefixesIn(QStringView text)
{
    QStringList found;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar before = text[i - 1];
        if (!(before == QLatin1Char('<') || before == QLatin1Char('/') || before.isSpace()) || !isNameStart(text[i]))
            continue;
        qsizetype end = i;
        while (end < text.size() && isNameChar(text[end]))
            ++end;
        if (end + 1 < text.size() && text[end] == QLatin1Char(':') && isNameStart(text[end + 1])) {
            const QStringView prefix = text.sliced(i, end - i);
            if (prefix != QLatin1String("xml") && prefix != QLatin1String("xmlns") && !found.contains(prefix)) {
                if (found.size() >= kMaxUndeclaredPrefixes)
                    return std::nullopt;
                found.append(prefix.toString());
            }
        }
        i = end;
    }
    return found;
}

// Whether `text` is `literal` (ASCII), compared in place: the names a
// reader looks for are short and mostly differ at once.
template <size_t N>
bool isName(QStringView text, const char (&literal)[N])
{
    if (text.size() != qsizetype(N - 1))
        return false;
    for (size_t i = 0; i + 1 < N; ++i)
        if (text[qsizetype(i)] != QLatin1Char(literal[i]))
            return false;
    return true;
}

bool isSubtitleAttribute(QStringView name)
{
    return name.compare(QLatin1String("subtitleFileUri"), Qt::CaseInsensitive) == 0;
}

// QStringView::trimmed, inline for the short keys and values of protocolInfo.
QStringView trimmedView(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from].isSpace())
        ++from;
    while (to > from && text[to - 1].isSpace())
        --to;
    return text.sliced(from, to - from);
}

// The fields of protocolInfo ("protocol:network:mime:additional"): the MIME
// type and the DLNA profile and conversion flag of the additional field.
void readProtocolInfo(MediaResource& res)
{
    const QStringView info(res.protocolInfo);
    qsizetype colons[3];
    qsizetype found = 0;
    for (qsizetype i = 0; i < info.size() && found < 3; ++i)
        if (info[i] == QLatin1Char(':'))
            colons[found++] = i;
    if (found < 2)
        return;
    const qsizetype mimeEnd = found == 3 ? colons[2] : info.size();
    res.mimeType = info.sliced(colons[1] + 1, mimeEnd - colons[1] - 1).trimmed().toString();
    if (found < 3)
        return;
    // The parameters between ";", each "key=value".
    for (qsizetype start = colons[2] + 1; start <= info.size();) {
        qsizetype end = start;
        qsizetype eq = -1;
        for (; end < info.size() && info[end] != QLatin1Char(';'); ++end)
            if (eq < 0 && info[end] == QLatin1Char('='))
                eq = end - start;
        const QStringView param = info.sliced(start, end - start);
        start = end + 1;
        if (eq <= 0)
            continue; // no "=", or nothing before it
        const QStringView key = trimmedView(param.first(eq));
        if (key == QLatin1String("DLNA.ORG_PN"))
            res.profileName = trimmedView(param.sliced(eq + 1)).toString();
        else if (key == QLatin1String("DLNA.ORG_CI"))
            res.conversion = trimmedView(param.sliced(eq + 1)).toString();
    }
}

// A field's text as read last: an equal one after it shares it rather than
// being copied again (a page repeats its parent, class and resource details
// object after object).
class SharedText {
public:
    QString take(QStringView text)
    {
        if (text.isEmpty())
            return text.toString();
        if (text != QStringView(m_last))
            m_last = text.toString();
        return m_last;
    }

private:
    QString m_last;
};

// The protocolInfo read last with its fields, which an equal one shares.
class SharedProtocolInfo {
public:
    void take(QStringView info, MediaResource& res)
    {
        if (info.isEmpty() || info != QStringView(m_last.protocolInfo)) {
            res.protocolInfo = info.toString();
            readProtocolInfo(res);
            if (info.isEmpty())
                return;
            m_last.protocolInfo = res.protocolInfo;
            m_last.mimeType = res.mimeType;
            m_last.profileName = res.profileName;
            m_last.conversion = res.conversion;
            return;
        }
        res.protocolInfo = m_last.protocolInfo;
        res.mimeType = m_last.mimeType;
        res.profileName = m_last.profileName;
        res.conversion = m_last.conversion;
    }

private:
    MediaResource m_last;
};

// The tokens of a document as QXmlStreamReader reads them, under the limits
// of XmlLimits.h, with the prefixes `assumed` read as declared where the
// document does not declare them itself.
class StreamSource {
public:
    StreamSource(const QString& xml, const QList<Prefix>& assumed)
        : m_text(xml), m_reader(xml)
    {
        for (const Prefix& p : assumed)
            m_reader.addExtraNamespaceDeclaration(QXmlStreamNamespaceDeclaration(p.prefix, p.uri));
    }

    bool next()
    {
        m_tokenStart = m_reader.characterOffset();
        return readLimited(m_reader, m_depth);
    }
    int depth() const { return m_depth; }
    bool isStartElement() const { return m_reader.isStartElement(); }
    bool isEndElement() const { return m_reader.isEndElement(); }
    bool isCharacters() const { return m_reader.isCharacters(); }
    QStringView name() const { return m_reader.name(); }
    QStringView namespaceUri() const { return m_reader.namespaceUri(); }
    QStringView qualifiedName() const { return m_reader.qualifiedName(); }
    QStringView text() const { return m_reader.text(); }
    // Whether the text read last stays where text() shows it until the
    // next text: not with the stream reader.
    static constexpr bool kTextStays = false;
    // The value of the start element's attribute of that qualified name,
    // until the next token.
    QStringView attribute(QLatin1StringView qualifiedName) const
    {
        return m_reader.attributes().value(qualifiedName);
    }
    // `fn(localName, value)` for each attribute of the start element.
    template <class Fn>
    void forEachAttribute(Fn fn) const
    {
        const QXmlStreamAttributes attributes = m_reader.attributes();
        for (const QXmlStreamAttribute& a : attributes)
            fn(a.name(), a.value());
    }
    // The start element's namespace declarations, in order.
    QList<Prefix> declarations() const
    {
        QList<Prefix> all;
        for (const QXmlStreamNamespaceDeclaration& ns : m_reader.namespaceDeclarations())
            all.append({ns.prefix().toString(), ns.namespaceUri().toString()});
        return all;
    }
    // Where the start element's "<" is: after text (minidlna writes a line
    // break before the first object) the reader has already taken it when
    // the tag's token begins.
    qint64 elementStart() const { return std::max<qint64>(0, m_text.lastIndexOf(QLatin1Char('<'), m_tokenStart)); }
    // Just after the token read last.
    qint64 offset() const { return m_reader.characterOffset(); }
    bool hasError() const { return m_reader.hasError(); }
    QString errorString() const { return m_reader.errorString(); }
    // Whether the document failed on something not well-formed (an
    // undeclared prefix is one).
    bool notWellFormed() const { return m_reader.error() == QXmlStreamReader::NotWellFormedError; }

private:
    const QString& m_text;
    QXmlStreamReader m_reader;
    qint64 m_tokenStart = 0;
    int m_depth = 0;
};

// The ASCII characters of names: kPlainNameStart for one that may begin a
// name, kPlainNamePart for one that may follow.
enum : quint8 { kPlainNameStart = 1, kPlainNamePart = 2 };
constexpr std::array<quint8, 128> plainNameCharacters()
{
    std::array<quint8, 128> kinds{};
    for (int c = 0; c < 128; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        kinds[size_t(c)] = quint8((letter ? kPlainNameStart | kPlainNamePart : 0) | (other ? kPlainNamePart : 0));
    }
    return kinds;
}
constexpr std::array<quint8, 128> kPlainNameCharacters = plainNameCharacters();

// A quick reader of the plain documents servers send: elements, attributes,
// text, the predefined entities and character references, and nothing else
// (no declaration, comment, CDATA section or processing instruction, no
// carriage return, tab or line feed in an attribute value, no name outside
// ASCII, no character outside the BMP). It gives up on anything else, and on
// anything malformed, so that the document is then read by the stream reader,
// which takes all of XML and says what is wrong: what it reads, it reads as
// the stream reader does.
class PlainSource {
public:
    PlainSource(const QString& xml, const QList<Prefix>& assumed)
        : m_text(xml)
    {
        // Room for what a page mostly needs, taken once.
        m_scopes.reserve(assumed.size() + 8);
        m_open.reserve(8);
        m_attributes.reserve(8);
        for (const Prefix& p : assumed)
            m_scopes.append({p.prefix, p.uri, 0});
    }

    bool next()
    {
        m_kind = Kind::None;
        if (!m_usable)
            return false;
        if (m_closeEmpty) {
            m_closeEmpty = false;
            closeElement();
            return true;
        }
        const qsizetype size = m_text.size();
        if (m_open.isEmpty()) {
            // Before the root and after it: white space only.
            while (m_at < size && isSpace(m_text[m_at]))
                ++m_at;
            if (m_at == size)
                return giveUpUnless(m_sawRoot);
            if (m_sawRoot || m_text[m_at] != QLatin1Char('<'))
                return giveUp();
        }
        if (m_at >= size)
            return giveUp();
        if (m_text[m_at] != QLatin1Char('<'))
            return readText();
        if (m_at + 1 < size && m_text[m_at + 1] == QLatin1Char('/'))
            return readEndTag();
        return readStartTag();
    }
    int depth() const { return int(m_open.size()); }
    bool isStartElement() const { return m_kind == Kind::Start; }
    bool isEndElement() const { return m_kind == Kind::End; }
    bool isCharacters() const { return m_kind == Kind::Text; }
    QStringView name() const { return m_name; }
    QStringView namespaceUri() const { return m_namespace; }
    QStringView qualifiedName() const { return m_qualified; }
    QStringView text() const { return m_value; }
    // The text read last lies in the document or in m_decodedText, which
    // only the next text replaces.
    static constexpr bool kTextStays = true;
    QStringView attribute(QLatin1StringView qualifiedName) const
    {
        for (const Attribute& a : m_attributes)
            if (a.qualified == qualifiedName)
                return a.value;
        return {};
    }
    template <class Fn>
    void forEachAttribute(Fn fn) const
    {
        for (const Attribute& a : m_attributes)
            fn(a.name, a.value);
    }
    QList<Prefix> declarations() const
    {
        QList<Prefix> all;
        for (qsizetype i = m_declaredFrom; i < m_scopes.size(); ++i)
            all.append({m_scopes[i].prefix, m_scopes[i].uri});
        return all;
    }
    qint64 elementStart() const { return m_tagStart; }
    qint64 offset() const { return m_at; }
    bool hasError() const { return !m_usable; }
    QString errorString() const { return m_usable ? QString() : QStringLiteral("not a plain document"); }
    bool notWellFormed() const { return false; }

private:
    enum class Kind { None, Start, End, Text };
    struct Scope {
        QString prefix; // empty for the default namespace
        QString uri;
        int depth; // of the element declaring it; 0 for the assumed ones
    };
    struct Attribute {
        QStringView qualified;
        QStringView name;
        QStringView prefix;
        QStringView value; // in the document, or in m_decodedValues
        QStringView uri;   // of the prefix; empty without one
    };
    struct Open {
        QStringView qualified;
        QStringView name;
        QString uri;
    };

    // Whether an ASCII name begins with "xml" in any case, as names XML
    // keeps for itself do.
    static bool startsWithXml(QStringView name)
    {
        const auto lower = [](QChar c) { return char16_t(c.unicode() | 0x20); };
        return name.size() >= 3 && lower(name[0]) == u'x' && lower(name[1]) == u'm' && lower(name[2]) == u'l';
    }
    // Two names (or prefixes) alike, compared in place: they are short.
    static bool sameName(QStringView a, QStringView b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    static bool isSpace(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t'); }
    static bool isNameStart(QChar c) { return c.unicode() < 128 && (kPlainNameCharacters[c.unicode()] & kPlainNameStart); }
    static bool isNameChar(QChar c) { return c.unicode() < 128 && (kPlainNameCharacters[c.unicode()] & kPlainNamePart); }

    // The first character of chars[from, size) a run of text or a value
    // must be looked at for: `stop`, "<", "&", "]", a control character or
    // one past U+D7FF; `size` when there is none.
    static qsizetype findNotable(const char16_t* chars, qsizetype from, qsizetype size, char16_t stop)
    {
        qsizetype i = from;
#if defined(__SSE2__)
        const __m128i flip = _mm_set1_epi16(short(0x8000)); // unsigned order as signed
        const __m128i below = _mm_set1_epi16(short(0x20 ^ 0x8000));
        const __m128i last = _mm_set1_epi16(short(0xD7FF ^ 0x8000));
        const __m128i stops = _mm_set1_epi16(short(stop));
        const __m128i open = _mm_set1_epi16('<');
        const __m128i amp = _mm_set1_epi16('&');
        const __m128i bracket = _mm_set1_epi16(']');
        for (; i + 8 <= size; i += 8) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
            const __m128i flipped = _mm_xor_si128(u, flip);
            __m128i notable = _mm_or_si128(_mm_cmplt_epi16(flipped, below), _mm_cmpgt_epi16(flipped, last));
            notable = _mm_or_si128(notable, _mm_cmpeq_epi16(u, stops));
            notable = _mm_or_si128(notable, _mm_cmpeq_epi16(u, open));
            notable = _mm_or_si128(notable, _mm_cmpeq_epi16(u, amp));
            notable = _mm_or_si128(notable, _mm_cmpeq_epi16(u, bracket));
            if (const int mask = _mm_movemask_epi8(notable))
                return i + __builtin_ctz(unsigned(mask)) / 2;
        }
#endif
        for (; i < size; ++i) {
            const char16_t u = chars[i];
            if (u == stop || u == '<' || u == '&' || u == ']' || u < 0x20 || u > 0xD7FF)
                return i;
        }
        return size;
    }

    // Where the text or attribute value from `from` ends: at the first
    // `stop` ("<" for text, the quote for a value), with `entities` telling
    // whether an "&" comes before it. -1 when the document ends first, and
    // for anything a plain document does not hold: a control character
    // other than a line feed or tab (and neither of them in a value, where
    // XML normalises them), "<" in a value, "]]>", a character outside the
    // BMP or one XML forbids. Every character outside names and white space
    // in tags passes through here once, so the whole document is checked as
    // it is read.
    qsizetype plainRun(qsizetype from, char16_t stop, bool& entities) const
    {
        const char16_t* const chars = QStringView(m_text).utf16();
        const qsizetype size = m_text.size();
        entities = false;
        for (qsizetype i = findNotable(chars, from, size, stop); i < size; i = findNotable(chars, i + 1, size, stop)) {
            const char16_t u = chars[i];
            if (u == stop)
                return i;
            if (u == '&') {
                entities = true;
            } else if (u == ']') {
                if (i + 2 < size && chars[i + 1] == ']' && chars[i + 2] == '>')
                    return -1;
            } else if (u < 0x20) {
                if (stop != '<' || (u != '\n' && u != '\t'))
                    return -1;
            } else if (u == '<' || u <= 0xDFFF || u >= 0xFFFE) {
                return -1; // "<" in a value, a surrogate, U+FFFE or U+FFFF
            }
        }
        return -1;
    }

    bool giveUp()
    {
        m_usable = false;
        m_kind = Kind::None;
        return false;
    }
    bool giveUpUnless(bool fine) { return fine ? false : giveUp(); }

    // `raw`, which holds an "&", with the predefined entities and character
    // references decoded; false for anything else after "&".
    static bool decode(QStringView raw, QString& out)
    {
        out = QString();
        out.reserve(raw.size());
        qsizetype from = 0;
        for (qsizetype amp = raw.indexOf(QLatin1Char('&')); amp >= 0; amp = raw.indexOf(QLatin1Char('&'), from)) {
            out += raw.sliced(from, amp - from);
            const qsizetype semicolon = raw.indexOf(QLatin1Char(';'), amp);
            if (semicolon < 0 || semicolon - amp > 12)
                return false;
            const QStringView name = raw.sliced(amp + 1, semicolon - amp - 1);
            if (name == QLatin1String("lt"))
                out += QLatin1Char('<');
            else if (name == QLatin1String("gt"))
                out += QLatin1Char('>');
            else if (name == QLatin1String("amp"))
                out += QLatin1Char('&');
            else if (name == QLatin1String("quot"))
                out += QLatin1Char('"');
            else if (name == QLatin1String("apos"))
                out += QLatin1Char('\'');
            else if (name.startsWith(QLatin1Char('#')) && name.size() > 1) {
                const bool hex = name[1] == QLatin1Char('x');
                const QStringView digits = name.sliced(hex ? 2 : 1);
                if (digits.isEmpty())
                    return false;
                for (QChar c : digits)
                    if (!(c.isDigit() && c.unicode() < 128) && !(hex && c.unicode() < 128 && isxdigit(c.unicode())))
                        return false;
                bool ok = false;
                const uint code = digits.toUInt(&ok, hex ? 16 : 10);
                // Characters of the BMP that XML allows.
                if (!ok || !(code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
                             || (code >= 0xE000 && code <= 0xFFFD)))
                    return false;
                out += QChar(char16_t(code));
            } else {
                return false;
            }
            from = semicolon + 1;
        }
        out += raw.sliced(from);
        return true;
    }

    // A name with at most one colon, both parts ASCII names; its end.
    qsizetype readName(qsizetype at, QStringView& prefix, QStringView& local) const
    {
        const qsizetype size = m_text.size();
        if (at >= size || !isNameStart(m_text[at]))
            return -1;
        qsizetype end = at + 1;
        while (end < size && isNameChar(m_text[end]))
            ++end;
        if (end < size && m_text[end] == QLatin1Char(':')) {
            if (end + 1 >= size || !isNameStart(m_text[end + 1]))
                return -1;
            qsizetype second = end + 2;
            while (second < size && isNameChar(m_text[second]))
                ++second;
            if (second < size && m_text[second] == QLatin1Char(':'))
                return -1;
            prefix = QStringView(m_text).sliced(at, end - at);
            local = QStringView(m_text).sliced(end + 1, second - end - 1);
            return second;
        }
        prefix = {};
        local = QStringView(m_text).sliced(at, end - at);
        return end;
    }

    // The namespace of `prefix` in scope (empty: the default one, a null
    // text when there is none); nullptr when it is not declared.
    const QString* resolve(QStringView prefix) const
    {
        static const QString none;
        for (qsizetype i = m_scopes.size() - 1; i >= 0; --i)
            if (sameName(m_scopes[i].prefix, prefix))
                return &m_scopes[i].uri;
        return prefix.isEmpty() ? &none : nullptr;
    }

    // Whether two attributes of the start element share a name in one
    // namespace: pair by pair for the few a tag mostly has, through a set
    // for more, so that a tag of many attributes costs no more than their
    // count.
    bool hasDuplicateAttribute()
    {
        constexpr qsizetype kPairwise = 8;
        const qsizetype count = m_attributes.size();
        if (count <= kPairwise) {
            for (qsizetype i = 1; i < count; ++i)
                for (qsizetype j = 0; j < i; ++j)
                    if (m_attributes[j].name == m_attributes[i].name && m_attributes[j].uri == m_attributes[i].uri)
                        return true;
            return false;
        }
        m_seenAttributes.clear();
        m_seenAttributes.reserve(count);
        for (const Attribute& a : std::as_const(m_attributes)) {
            const qsizetype before = m_seenAttributes.size();
            m_seenAttributes.insert({a.name, a.uri});
            if (m_seenAttributes.size() == before)
                return true;
        }
        return false;
    }

    bool readText()
    {
        bool entities = false;
        const qsizetype end = plainRun(m_at, u'<', entities);
        if (end < 0)
            return giveUp();
        m_value = QStringView(m_text).sliced(m_at, end - m_at);
        if (entities) {
            if (!decode(m_value, m_decodedText))
                return giveUp();
            m_value = m_decodedText;
        }
        m_at = end;
        m_kind = Kind::Text;
        return true;
    }

    bool readEndTag()
    {
        QStringView prefix, local;
        qsizetype at = readName(m_at + 2, prefix, local);
        if (at < 0 || m_open.isEmpty())
            return giveUp();
        const Open& open = m_open.last();
        if (!sameName(QStringView(m_text).sliced(m_at + 2, at - m_at - 2), open.qualified))
            return giveUp();
        while (at < m_text.size() && isSpace(m_text[at]))
            ++at;
        if (at >= m_text.size() || m_text[at] != QLatin1Char('>'))
            return giveUp();
        m_at = at + 1;
        closeElement();
        return true;
    }

    void closeElement()
    {
        const Open open = m_open.takeLast();
        m_qualified = open.qualified;
        m_name = open.name;
        m_namespace = open.uri;
        const int depth = int(m_open.size()) + 1;
        while (!m_scopes.isEmpty() && m_scopes.last().depth == depth)
            m_scopes.removeLast();
        m_kind = Kind::End;
    }

    bool readStartTag()
    {
        const qsizetype size = m_text.size();
        m_tagStart = m_at;
        QStringView prefix, local;
        qsizetype at = readName(m_at + 1, prefix, local);
        if (at < 0)
            return giveUp();
        Open open;
        open.qualified = QStringView(m_text).sliced(m_at + 1, at - m_at - 1);
        open.name = local;
        const int depth = int(m_open.size()) + 1;
        if (depth > kMaxXmlDepth)
            return giveUp();
        m_attributes.clear();
        m_decodedValues.clear();
        m_declaredFrom = m_scopes.size();
        bool empty = false;
        for (;;) {
            const qsizetype before = at;
            while (at < size && isSpace(m_text[at]))
                ++at;
            if (at >= size)
                return giveUp();
            if (m_text[at] == QLatin1Char('>')) {
                ++at;
                break;
            }
            if (m_text[at] == QLatin1Char('/')) {
                if (at + 1 >= size || m_text[at + 1] != QLatin1Char('>'))
                    return giveUp();
                at += 2;
                empty = true;
                break;
            }
            if (at == before)
                return giveUp(); // attributes stand apart
            QStringView attributePrefix, attributeName;
            const qsizetype nameStart = at;
            at = readName(at, attributePrefix, attributeName);
            if (at < 0)
                return giveUp();
            const QStringView qualified = QStringView(m_text).sliced(nameStart, at - nameStart);
            while (at < size && isSpace(m_text[at]))
                ++at;
            if (at >= size || m_text[at] != QLatin1Char('='))
                return giveUp();
            ++at;
            while (at < size && isSpace(m_text[at]))
                ++at;
            if (at >= size || (m_text[at] != QLatin1Char('"') && m_text[at] != QLatin1Char('\'')))
                return giveUp();
            bool entities = false;
            const qsizetype close = plainRun(at + 1, m_text[at].unicode(), entities);
            if (close < 0)
                return giveUp();
            const QStringView raw = QStringView(m_text).sliced(at + 1, close - at - 1);
            // A value with entities is decoded into a text of its own, kept
            // while the element is the current one; any other lies in the
            // document.
            QString decoded;
            if (entities && !decode(raw, decoded))
                return giveUp();
            at = close + 1;
            if (attributePrefix == QLatin1String("xmlns") || (attributePrefix.isEmpty() && attributeName == QLatin1String("xmlns"))) {
                const QString declared = attributePrefix.isEmpty() ? QString() : attributeName.toString();
                const QString value = entities ? decoded : QString::fromRawData(raw.data(), raw.size());
                if (declared == QLatin1String("xml") || declared == QLatin1String("xmlns")
                    || (!declared.isEmpty() && value.isEmpty()))
                    return giveUp();
                for (qsizetype i = m_declaredFrom; i < m_scopes.size(); ++i)
                    if (m_scopes[i].prefix == declared)
                        return giveUp();
                m_scopes.append({declared, value, depth});
                continue;
            }
            if (attributePrefix == QLatin1String("xml") || (attributePrefix.isEmpty() && startsWithXml(attributeName)))
                return giveUp();
            QStringView value = raw;
            if (entities) {
                m_decodedValues.append(decoded);
                value = m_decodedValues.last();
            }
            m_attributes.append({qualified, attributeName, attributePrefix, value, {}});
        }
        if (prefix == QLatin1String("xml") || prefix == QLatin1String("xmlns") || startsWithXml(open.qualified))
            return giveUp();
        const QString* uri = resolve(prefix);
        if (!uri)
            return giveUp();
        open.uri = *uri;
        // Attributes with a prefix take its namespace; two of one name in one namespace are an error.
        for (Attribute& a : m_attributes) {
            if (a.prefix.isEmpty())
                continue;
            const QString* declared = resolve(a.prefix);
            if (!declared || declared->isEmpty())
                return giveUp();
            a.uri = *declared;
        }
        if (hasDuplicateAttribute())
            return giveUp();
        m_qualified = open.qualified;
        m_name = open.name;
        m_namespace = open.uri;
        m_open.append(open);
        m_at = at;
        m_sawRoot = true;
        m_closeEmpty = empty;
        m_kind = Kind::Start;
        return true;
    }

    const QString& m_text;
    bool m_usable = true;
    bool m_sawRoot = false;
    bool m_closeEmpty = false; // the start element read last was empty ("/>")
    qsizetype m_at = 0;
    qsizetype m_tagStart = 0;
    Kind m_kind = Kind::None;
    QStringView m_qualified;
    QStringView m_name;
    QString m_namespace;
    QStringView m_value;    // in the document, or in m_decodedText
    QString m_decodedText;  // the text read last, when it held entities
    QList<QString> m_decodedValues; // the start element's values that held entities
    QList<Attribute> m_attributes;
    QList<Scope> m_scopes;
    qsizetype m_declaredFrom = 0; // the scopes the start element read last declared
    QList<Open> m_open;
    QSet<std::pair<QStringView, QStringView>> m_seenAttributes; // (name, namespace), for many attributes
};

template <class Source>
class Reader {
public:
    // `assumed`: prefixes read as declared where the document does not
    // declare them itself.
    Reader(const QString& xml, int maxObjects, const QList<Prefix>& assumed)
        : m_text(xml), m_source(xml, assumed), m_maxObjects(maxObjects), m_assumed(assumed)
    {
    }

    bool notWellFormed() const { return m_source.notWellFormed(); }

    std::optional<QList<MediaObject>> read(QString* error)
    {
        QList<MediaObject> objects;
        // Room for the objects a page of this size mostly holds, at most a
        // few dozen.
        objects.reserve(std::min<qsizetype>({qsizetype(std::max(m_maxObjects, 0)), m_text.size() / 256 + 1, 64}));
        bool sawRoot = false;
        while (m_source.next()) {
            if (!m_source.isStartElement())
                continue;
            if (!sawRoot) {
                if (m_source.name() != QLatin1String("DIDL-Lite") || m_source.namespaceUri() != kDidlNs)
                    return fail(error, QStringLiteral("not a DIDL-Lite document"));
                sawRoot = true;
                rememberRoot();
                continue;
            }
            const QStringView name = m_source.name();
            if (m_source.depth() == 2 && m_source.namespaceUri() == kDidlNs
                && (isName(name, "item") || isName(name, "container"))) {
                if (objects.size() >= m_maxObjects)
                    return fail(error, QStringLiteral("too many objects"));
                MediaObject object;
                if (!readObject(object))
                    break;
                objects.append(std::move(object));
            } else if (!skip())
                break;
        }
        if (m_source.hasError())
            return fail(error, m_source.errorString());
        if (!sawRoot)
            return fail(error, QStringLiteral("empty document"));
        return objects;
    }

private:
    // The root's name and namespace declarations, which each object's own
    // document repeats (with the dc, upnp and dlna prefixes added when absent,
    // and any other assumed prefix the object uses).
    void rememberRoot()
    {
        const QString name = m_source.qualifiedName().toString();
        m_rootOpen = QLatin1Char('<') + name;
        QStringList prefixes;
        for (const Prefix& ns : m_source.declarations()) {
            prefixes.append(ns.prefix);
            appendDeclaration(m_rootOpen, ns);
        }
        for (const Prefix& p : std::as_const(m_assumed)) {
            if (prefixes.contains(p.prefix))
                continue;
            if (p.prefix == QLatin1String("dc") || p.prefix == QLatin1String("upnp") || p.prefix == QLatin1String("dlna"))
                appendDeclaration(m_rootOpen, p);
            else
                m_undeclared.append(p);
        }
        m_rootClose = QStringLiteral("</") + name + QLatin1Char('>');
    }

    // ' xmlns:PREFIX="URI"' (' xmlns="URI"' for the default namespace), the
    // namespace escaped as QString::toHtmlEscaped does.
    static void appendDeclaration(QString& text, const Prefix& ns)
    {
        text += ns.prefix.isEmpty() ? QStringLiteral(" xmlns=\"") : QStringLiteral(" xmlns:") + ns.prefix + QStringLiteral("=\"");
        const bool plain = std::none_of(ns.uri.cbegin(), ns.uri.cend(), [](QChar c) {
            return c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('&') || c == QLatin1Char('"');
        });
        text += plain ? ns.uri : ns.uri.toHtmlEscaped();
        text += QLatin1Char('"');
    }

    std::optional<QList<MediaObject>> fail(QString* error, const QString& why)
    {
        if (error)
            *error = why;
        return std::nullopt;
    }

    bool skip()
    {
        const int depth = m_source.depth();
        while (m_source.next())
            if (m_source.isEndElement() && m_source.depth() < depth)
                return true;
        return false;
    }

    // The element's text (its pieces joined), trimmed; null when it has
    // none. Through `shared` when given.
    QString text(SharedText* shared = nullptr)
    {
        const int depth = m_source.depth();
        bool pieces = false;
        // The first piece, where the source keeps it, until another token
        // comes before the end.
        QStringView held;
        bool holding = false;
        m_textPieces.truncate(0); // keeps its capacity for the next text
        while (m_source.next()) {
            if (m_source.isEndElement() && m_source.depth() < depth)
                break;
            if (holding) {
                m_textPieces += held;
                holding = false;
            }
            if (!m_source.isCharacters())
                continue;
            if (Source::kTextStays && !pieces) {
                held = m_source.text();
                holding = true;
            } else {
                m_textPieces += m_source.text();
            }
            pieces = true;
        }
        if (!pieces)
            return QString();
        const QStringView trimmed = (holding ? held : QStringView(m_textPieces)).trimmed();
        if (trimmed.isEmpty())
            return QStringLiteral("");
        return shared ? shared->take(trimmed) : trimmed.toString();
    }

    MediaResource readResource()
    {
        MediaResource res;
        m_source.forEachAttribute([this, &res](QStringView name, QStringView value) {
            if (isName(name, "protocolInfo"))
                m_protocolInfo.take(value, res);
            else if (isName(name, "duration"))
                res.durationSeconds = parseDuration(value);
            else if (isName(name, "size")) {
                bool ok = false;
                const qint64 size = value.toLongLong(&ok);
                res.size = ok && size >= 0 ? size : -1;
            } else if (isName(name, "resolution"))
                res.resolution = m_resolution.take(value);
            else if (isSubtitleAttribute(name))
                res.subtitleFileUri = value.toString();
        });
        res.uri = text();
        return res;
    }

    bool readObject(MediaObject& object)
    {
        const qint64 objectStart = m_source.elementStart();
        object.isContainer = m_source.name() == QLatin1String("container");
        object.id = m_source.attribute(QLatin1StringView("id")).toString();
        object.parentId = m_parentId.take(m_source.attribute(QLatin1StringView("parentID")));
        const int depth = m_source.depth();
        bool ended = false;
        while (m_source.next()) {
            if (m_source.isEndElement() && m_source.depth() < depth) {
                ended = true;
                break;
            }
            if (!m_source.isStartElement())
                continue;
            if (m_source.depth() != depth + 1) {
                continue;
            }
            const QStringView name = m_source.name();
            const QStringView ns = m_source.namespaceUri();
            if (isName(name, "title") && ns == kDcNs)
                object.title = text();
            else if (isName(name, "class") && ns == kUpnpNs)
                object.objectClass = text(&m_objectClass);
            else if (isName(name, "artist") && ns == kUpnpNs)
                object.artists.append(text());
            else if (isName(name, "album") && ns == kUpnpNs)
                object.album = text();
            else if (isName(name, "albumArtURI") && ns == kUpnpNs)
                object.albumArts.append(text());
            else if (isName(name, "res") && ns == kDidlNs)
                object.resources.append(readResource());
            else if (isName(name, "CaptionInfoEx") || isName(name, "CaptionInfo")) {
                const QString value = text();
                if (object.captionInfo.isEmpty())
                    object.captionInfo = value;
            } else if (name.compare(QLatin1String("subtitlefile"), Qt::CaseInsensitive) == 0)
                object.subtitleFile = text();
            else if (isName(name, "desc") && ns == kDidlNs
                     && m_source.attribute(QLatin1StringView("id")) == QLatin1String("subtitle"))
                object.subtitleDescriptions.append(text());
            else if (!skip())
                break;
        }
        if (!ended || m_source.hasError())
            return false;
        // The object's own text, as the server wrote it, inside a root like the page's.
        const QStringView body = QStringView(m_text).mid(objectStart, m_source.offset() - objectStart);
        QString didl;
        didl.reserve(m_rootOpen.size() + body.size() + m_rootClose.size() + 1);
        didl += m_rootOpen;
        for (const Prefix& p : std::as_const(m_undeclared))
            if (usesPrefix(body, p.prefix))
                appendDeclaration(didl, p);
        didl += QLatin1Char('>');
        didl += body;
        didl += m_rootClose;
        object.didl = std::move(didl);
        return true;
    }

    const QString& m_text;
    Source m_source;
    QString m_rootOpen;  // "<DIDL-Lite xmlns...", as each object's document starts
    QString m_rootClose; // "</DIDL-Lite>"
    int m_maxObjects;
    QList<Prefix> m_assumed;
    QList<Prefix> m_undeclared; // assumed, and not declared on the root
    QString m_textPieces;       // the text of the element being read
    SharedText m_parentId;
    SharedText m_objectClass;
    SharedText m_resolution;
    SharedProtocolInfo m_protocolInfo;
};

} // namespace

namespace {

// A field of a duration of one to nine plain digits, as QStringView::toInt
// and toLongLong read it; -1 for anything else, left to them.
int plainDigits(QStringView text)
{
    if (text.isEmpty() || text.size() > 9)
        return -1;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

int parseDuration(QStringView text)
{
    const QStringView trimmed = trimmedView(text);
    // Exactly two ":", and the first "." after the second.
    qsizetype first = -1;
    qsizetype second = -1;
    qsizetype fraction = -1;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == QLatin1Char(':')) {
            if (second >= 0)
                return -1;
            (first < 0 ? first : second) = i;
        } else if (trimmed[i] == QLatin1Char('.') && second >= 0 && fraction < 0) {
            fraction = i - second - 1;
        }
    }
    if (second < 0)
        return -1;
    bool okH = false, okM = false, okS = false;
    const QStringView hoursText = trimmed.first(first);
    const QStringView minutesText = trimmed.sliced(first + 1, second - first - 1);
    const int plainHours = plainDigits(hoursText);
    const int plainMinutes = plainDigits(minutesText);
    const qint64 hours = plainHours >= 0 ? (okH = true, plainHours) : hoursText.toLongLong(&okH);
    const int minutes = plainMinutes >= 0 ? (okM = true, plainMinutes) : minutesText.toInt(&okM);
    QStringView secondsText = trimmed.sliced(second + 1);
    if (fraction >= 0)
        secondsText.truncate(fraction);
    const int plainSeconds = plainDigits(secondsText);
    const int seconds = plainSeconds >= 0 ? (okS = true, plainSeconds) : secondsText.toInt(&okS);
    if (!okH || !okM || !okS || hours < 0 || hours > 100000 || minutes < 0 || minutes > 59 || seconds < 0
        || seconds > 59)
        return -1;
    return int(hours * 3600 + minutes * 60 + seconds);
}

std::optional<QList<MediaObject>> parseDidlQuickly(const QString& xml, int maxObjects)
{
    if (xml.size() > kMaxXmlBytes)
        return std::nullopt;
    Reader<PlainSource> reader(xml, maxObjects, vendorPrefixes());
    return reader.read(nullptr);
}

std::optional<QList<MediaObject>> parseDidlFully(const QString& xml, QString* error, int maxObjects)
{
    if (xml.size() > kMaxXmlBytes) {
        if (error)
            *error = QStringLiteral("DIDL-Lite document too large");
        return std::nullopt;
    }
    QList<Prefix> assumed = vendorPrefixes();
    {
        Reader<StreamSource> reader(xml, maxObjects, assumed);
        QString firstError;
        if (auto objects = reader.read(&firstError))
            return objects;
        if (!reader.notWellFormed()) {
            if (error)
                *error = firstError;
            return std::nullopt;
        }
        // Perhaps a prefix nobody declared: read once more with every
        // prefix the text names assumed declared.
        const auto named = prefixesIn(xml);
        bool added = false;
        for (const QString& prefix : named.value_or(QStringList())) {
            if (std::any_of(assumed.cbegin(), assumed.cend(), [&](const Prefix& p) { return p.prefix == prefix; }))
                continue;
            assumed.append({prefix, kUndeclaredNs + prefix});
            added = true;
        }
        if (!added) {
            if (error)
                *error = firstError;
            return std::nullopt;
        }
    }
    Reader<StreamSource> reader(xml, maxObjects, assumed);
    return reader.read(error);
}

std::optional<QList<MediaObject>> parseDidl(const QString& xml, QString* error, int maxObjects)
{
    // A page is mostly plain: the quick reader takes it, and leaves anything
    // else to the stream reader.
    if (auto objects = parseDidlQuickly(xml, maxObjects))
        return objects;
    return parseDidlFully(xml, error, maxObjects);
}

std::optional<QList<MediaObject>> parseDidl(const QByteArray& xml, QString* error, int maxObjects)
{
    if (xml.size() > kMaxXmlBytes) {
        if (error)
            *error = QStringLiteral("DIDL-Lite document too large");
        return std::nullopt;
    }
    return parseDidl(QString::fromUtf8(xml), error, maxObjects);
}

} // namespace upnp
