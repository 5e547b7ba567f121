/*
 * Builds the SOAP envelope for a UPnP action and reads the answer back into named out-arguments or
 * an error. Both directions have a quick route for the common shape and a full one on Qt's XML
 * stream classes. A request that is out of the ordinary goes to soapRequestByWriter. An answer is
 * first checked for size, then its long Result text is cut out and decoded apart, then
 * QuickEnvelope is tried, and parseEnvelope reads what that declines. Declining is not an error,
 * so a quick route has to give the same outcome as the full one for whatever it accepts.
 */
#include "platform/upnp/Soap.h"

#include "platform/upnp/XmlLimits.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace upnp {

namespace {

// Matched against the namespace a tag resolves to, so an envelope may use a prefix other than s.
const QString kEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// Character data as XML reads it: the five predefined entities and character
// references decoded, line ends normalised. False for any other markup
// ("<", an unknown or unterminated entity), which the full reader then handles.
bool unescapeText(QByteArrayView raw, QString& out)
{
    if (raw.contains('<'))
        return false;
    // Without a carriage return, a plain run ends only at the next "&".
    const bool returns = raw.contains('\r');
    // The decoded text never outgrows the raw text, so one buffer of the raw size is enough and
    // the writes below need no bounds check.
    QByteArray plain;
    plain.resize(raw.size());
    char* to = plain.data();
    const char* from = raw.data();
    const char* const end = from + raw.size();
    while (from < end) {
        // Plain runs are copied whole; only "&" and "\r" need a look.
        const char* stop = from;
        if (!returns) {
            stop = static_cast<const char*>(std::memchr(from, '&', size_t(end - from)));
            if (!stop)
                stop = end;
        } else {
            while (stop < end && *stop != '&' && *stop != '\r')
                ++stop;
        }
        std::memcpy(to, from, size_t(stop - from));
        to += stop - from;
        from = stop;
        if (from == end)
            break;
        if (*from == '\r') {
            *to++ = '\n';
            // CR LF is one line end: "a\r\nb" and "a\rb" both give "a\nb". A carriage return
            // written as "&#13;" goes through the reference branch instead and is kept.
            from += from + 1 < end && from[1] == '\n' ? 2 : 1;
            continue;
        }
        // The window of 13 bytes counts the "&" and the ";", which leaves 11 for the name.
        // "&#x10FFFF;" needs 10 in all. The bound also keeps a stray "&" from scanning the rest of
        // a long text.
        const char* semicolon = static_cast<const char*>(std::memchr(from, ';', size_t(std::min<qsizetype>(end - from, 13))));
        if (!semicolon)
            return false;
        const QByteArrayView name(from + 1, semicolon - from - 1);
        if (name == "lt")
            *to++ = '<';
        else if (name == "gt")
            *to++ = '>';
        else if (name == "amp")
            *to++ = '&';
        else if (name == "quot")
            *to++ = '"';
        else if (name == "apos")
            *to++ = '\'';
        else if (name.startsWith('#')) {
            bool ok = false;
            const uint code = name.startsWith("#x") ? name.sliced(2).toByteArray().toUInt(&ok, 16) : name.sliced(1).toByteArray().toUInt(&ok, 10);
            // Zero, the surrogate range and values above 0x10FFFF are not characters, so the text
            // is declined before fromUcs4 sees them.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            // A reference is never shorter than the UTF-8 it stands for ("&#xFFFF;" is 8 bytes, 3 in UTF-8).
            const char32_t ch = code;
            const QByteArray utf8 = QString::fromUcs4(&ch, 1).toUtf8();
            std::memcpy(to, utf8.constData(), size_t(utf8.size()));
            to += utf8.size();
        } else {
            return false;
        }
        from = semicolon + 1;
    }
    // Only the bytes up to `to` were written; the rest of the buffer is unset. `out` is assigned
    // here alone, so it keeps its old value when decoding fails.
    out = QString::fromUtf8(plain.constData(), to - plain.constData());
    return true;
}

// The body without the text of its one <Result> argument, which comes back
// decoded in `result`; false when the body is not of that simple shape.
bool cutResult(const QByteArray& body, QByteArray& reduced, QString& result)
{
    // unescapeText takes the bytes as UTF-8, so a declaration naming another encoding is left to
    // the stream reader. Without a named encoding, UTF-8 is the default of XML. Lower-casing lets
    // "UTF-8" match too.
    if (body.startsWith("<?xml")) {
        const QByteArray declaration = body.left(body.indexOf("?>")).toLower();
        if (declaration.contains("encoding") && !declaration.contains("utf-8"))
            return false;
    }
    // Only the tag written exactly so is found. With a prefix, an attribute or inner white space
    // the body is read whole.
    const qsizetype open = body.indexOf("<Result>");
    if (open < 0)
        return false;
    const qsizetype start = open + 8;
    const qsizetype close = body.indexOf("</Result>", start);
    // A second <Result> after the first makes the cut ambiguous. One before the closing tag needs
    // no test here, because its "<" makes unescapeText refuse the text.
    if (close < 0 || body.indexOf("<Result>", close) >= 0)
        return false;
    if (!unescapeText(QByteArrayView(body).sliced(start, close - start), result))
        return false;
    // The tags stay and only the text goes: "<Result>&lt;a/&gt;</Result>" becomes
    // "<Result></Result>". The reader therefore still reports a Result argument, whose value
    // parseSoapResponse then fills in.
    reduced = body.left(start) + body.mid(close);
    return true;
}

} // namespace

namespace {

// Names and namespace names written as they are: letters, digits and a few
// marks, nothing that needs escaping.
bool plainName(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ':' || u == '.'
              || u == '-' || u == '_' || u == '/'))
            return false;
    }
    // An empty name fails the test and so goes to the writer.
    return !text.isEmpty();
}

// Argument text with no character that QXmlStreamWriter treats apart
// beyond "<", ">", "&" and '"': no control character, none outside the BMP.
bool plainText(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Tabs and line feeds are below 0x20 as well, so a value of several lines takes the route
        // through the writer.
        if (u < 0x20 || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE)
            return false;
    }
    return true;
}

} // namespace

// Sets the byte sequence that soapRequest has to reproduce. A change to the elements, prefixes or
// attributes here needs the same change in the literal text there.
QByteArray soapRequestByWriter(const QString& serviceType, const QString& action, const ActionArguments& arguments)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.writeStartDocument();
    writer.writeNamespace(kEnvelopeNs, QStringLiteral("s"));
    writer.writeStartElement(kEnvelopeNs, QStringLiteral("Envelope"));
    writer.writeAttribute(kEnvelopeNs, QStringLiteral("encodingStyle"),
                          QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/"));
    writer.writeStartElement(kEnvelopeNs, QStringLiteral("Body"));
    // The start tag of Body is still open at this point, so xmlns:u lands on Body and not on the
    // action element. The literal text in soapRequest has it in the same place.
    writer.writeNamespace(serviceType, QStringLiteral("u"));
    writer.writeStartElement(serviceType, action);
    for (const auto& [name, value] : arguments)
        writer.writeTextElement(name, value);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return body;
}

QByteArray soapRequest(const QString& serviceType, const QString& action, const ActionArguments& arguments)
{
    // The usual request is put together directly, byte for byte as the
    // stream writer writes it (which is slow for so little); anything out
    // of the ordinary is left to the writer.
    bool plain = plainName(serviceType) && plainName(action) && !serviceType.startsWith(kEnvelopeNs);
    // One unusual argument sends the whole request to the writer. A colon is fine in a service
    // type such as "urn:schemas-upnp-org:service:ContentDirectory:1", but in an argument name it
    // would read as a namespace prefix.
    for (const auto& [name, value] : arguments)
        plain = plain && plainName(name) && !name.contains(QLatin1Char(':')) && plainText(value);
    if (!plain)
        return soapRequestByWriter(serviceType, action, arguments);
    QByteArray body;
    body.reserve(512);
    body += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body xmlns:u=\"";
    // plainName admits ASCII only, so toLatin1 loses nothing here or for the argument names.
    body += serviceType.toLatin1() + "\"><u:" + action.toLatin1();
    if (arguments.isEmpty()) {
        // With no arguments the writer closes the action as an empty element, hence "/>". The
        // final line feed is the one writeEndDocument adds.
        body += "/></s:Body></s:Envelope>\n";
        return body;
    }
    body += '>';
    for (const auto& [name, value] : arguments) {
        const QByteArray tag = name.toLatin1();
        body += '<' + tag + '>';
        // Values, unlike names, may hold characters beyond ASCII, hence UTF-8. "A & <B>" is sent
        // as "A &amp; &lt;B&gt;".
        body += value.toHtmlEscaped().toUtf8(); // <, >, & and ", as the writer escapes text
        body += "</" + tag + '>';
    }
    body += "</u:" + action.toLatin1() + "></s:Body></s:Envelope>\n";
    return body;
}

namespace {

// Finds its way by depth: the envelope is at 1, the answer or the fault at 3, the arguments at 4.
// readLimited changes the depth before it returns, so a start tag sees its own depth but an end
// tag sees that of its parent. The end of an argument at depth 4 is thus handled with depth 3, and
// the end of the answer itself with depth 2.
SoapResponse parseEnvelope(const QByteArray& body, const QString& action)
{
    SoapResponse response;
    QXmlStreamReader reader(body);
    int depth = 0;
    // Is 3 while inside the answer element and -1 before and after it.
    int responseDepth = -1;
    bool inFault = false;
    bool sawEnvelope = false;
    bool closed = false;
    QString current;
    QString value;
    const QString responseName = action + QStringLiteral("Response");
    while (readLimited(reader, depth)) {
        if (reader.isStartElement()) {
            if (depth == 1) {
                if (reader.name() != QLatin1String("Envelope") || reader.namespaceUri() != kEnvelopeNs)
                    reader.raiseError(QStringLiteral("not a SOAP envelope"));
                // Also set after the error raised above. That does no harm, since the error ends
                // the loop at the next readLimited and is tested together with this flag.
                sawEnvelope = true;
            } else if (depth == 3 && reader.name() == responseName) {
                responseDepth = depth;
            } else if (depth == 3 && reader.name() == QLatin1String("Fault")) {
                inFault = true;
            } else if (responseDepth > 0 && depth == responseDepth + 1) {
                // Deeper elements do not change `current`, so their text joins the argument's
                // value: "<A>x<b>y</b>z</A>" gives "xyz" for A.
                current = reader.name().toString();
                value.clear();
            } else if (inFault) {
                // A fault is read at whatever depth, because the UPnP error code lies several
                // elements down. A container such as detail is `current` only until its first
                // child starts.
                current = reader.name().toString();
                value.clear();
            }
        } else if (reader.isCharacters()) {
            // Text between the elements, usually white space, arrives while `current` is empty and
            // is dropped.
            if (!current.isEmpty()) {
                value += reader.text();
                // Bounds a single value in UTF-16 units, also when the body came through
                // parseSoapEnvelopeFully, which does not compare its size with the limit.
                if (value.size() > kMaxXmlBytes)
                    reader.raiseError(QStringLiteral("value too large"));
            }
        } else if (reader.isEndElement()) {
            if (responseDepth > 0 && depth == responseDepth && !current.isEmpty()) {
                // A repeated argument replaces the earlier one, as it does in QuickEnvelope::read.
                response.arguments.insert(current, value);
                current.clear();
            } else if (responseDepth > 0 && depth == responseDepth - 1) {
                // Reached for an empty answer element too, because the stream reader reports
                // "<x/>" as a start and an end.
                closed = true;
                responseDepth = -1;
            } else if (inFault && !current.isEmpty()) {
                // toInt gives 0 for text that is not a number, which callers cannot tell from a
                // fault without a code.
                if (current == QLatin1String("errorCode"))
                    response.errorCode = value.trimmed().toInt();
                else if (current == QLatin1String("errorDescription"))
                    response.errorDescription = value.trimmed();
                current.clear();
            }
        }
    }
    // Arguments gathered before the error are dropped, so a body cut off halfway never passes for
    // a shorter answer.
    if (reader.hasError() || !sawEnvelope) {
        response.ok = false;
        response.arguments.clear();
        response.errorDescription = reader.hasError() ? reader.errorString() : QStringLiteral("empty response");
        return response;
    }
    // A fault outranks an answer element in the same body: `ok` keeps its initial false and the
    // arguments are cleared.
    if (inFault) {
        if (response.errorDescription.isEmpty())
            response.errorDescription = QStringLiteral("SOAP fault");
        response.arguments.clear();
        return response;
    }
    response.ok = closed;
    if (!closed)
        response.errorDescription = QStringLiteral("no %1 in the response").arg(responseName);
    return response;
}

} // namespace

namespace {

// The quick envelope reader: the plain answers devices send, in ASCII, as
// Envelope > Body > ACTIONResponse > arguments of text only, with nothing
// but white space between the elements. Argument text is taken only without
// carriage returns (which XML reads as line feeds).
class QuickEnvelope {
public:
    // Holds pointers into the text and no copy, so the bytes must outlive the reading. An instance
    // serves for one read, since the position is not set back afterwards.
    explicit QuickEnvelope(QByteArrayView text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    std::optional<SoapResponse> read(const QString& action);

private:
    struct Declaration {
        QByteArrayView prefix; // empty for the default namespace
        QByteArrayView uri;
    };
    // The views point into the text being read, so they stay valid after m_at has moved on.
    struct Tag {
        QByteArrayView name; // as written, prefix and all
        QByteArrayView local;
        QByteArrayView uri;  // of its namespace, empty for none
        bool empty = false;  // written <name/>
    };

    // Only looks; the caller moves m_at itself. The length is compared first, so memcmp never
    // reads past the end.
    bool atText(const char* text) const
    {
        const size_t n = std::strlen(text);
        return size_t(m_end - m_at) >= n && std::memcmp(m_at, text, n) == 0;
    }
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    // When one of these steps returns false, m_at stays wherever it stopped and read gives up
    // altogether. Only the optional parts of the XML declaration put it back.
    bool name(QByteArrayView& out);
    bool quoted(QByteArrayView& out);
    bool declaration();
    bool startTag(Tag& tag);
    bool endTag(QByteArrayView name);
    bool text(QString& out);
    bool resolve(QByteArrayView prefix, QByteArrayView& uri) const;

    const char* m_at;
    const char* const m_end;
    // Declarations in force, the innermost last. Those of an argument are removed once it has been
    // read; those of the enclosing elements stay until the end, as end tags are compared as
    // written and need no lookup.
    QVarLengthArray<Declaration, 8> m_scope;
};

// XML allows many more characters in names. A name using them makes the quick reader decline.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A name with at most one colon, both of its parts non-empty.
bool QuickEnvelope::name(QByteArrayView& out)
{
    const char* start = m_at;
    bool colon = false;
    // Runs at most twice. "a:b" takes "a", steps over the colon and takes "b"; "a:1" fails on the
    // digit. For "a:b:c" it stops after "a:b", and startTag then refuses the second colon.
    while (m_at < m_end) {
        if (!isNameStart(*m_at))
            return false;
        while (m_at < m_end && isNameChar(*m_at))
            ++m_at;
        if (m_at < m_end && *m_at == ':' && !colon) {
            colon = true;
            ++m_at;
            continue;
        }
        break;
    }
    out = QByteArrayView(start, m_at - start);
    // Catches input that ends before a name or right after its colon, where the loop leaves
    // without a verdict.
    return !out.isEmpty() && !out.endsWith(':');
}

// An attribute value of printable ASCII with no markup or reference in it.
bool QuickEnvelope::quoted(QByteArrayView& out)
{
    if (m_at >= m_end || (*m_at != '"' && *m_at != '\''))
        return false;
    const char quote = *m_at++;
    const char* start = m_at;
    while (m_at < m_end && *m_at != quote) {
        const char c = *m_at;
        // Bytes from 0x80 up fail one of the first two comparisons whether char is signed or not.
        // Tabs and line feeds are declined because XML turns them into spaces in attribute values.
        if (c < 0x20 || c > 0x7E || c == '<' || c == '&')
            return false;
        ++m_at;
    }
    if (m_at >= m_end)
        return false;
    out = QByteArrayView(start, m_at - start);
    ++m_at;
    return true;
}

// <?xml version="1.0" encoding="utf-8"?>, encoding and standalone optional.
bool QuickEnvelope::declaration()
{
    // read has already seen the five characters of "<?xml".
    m_at += 5;
    // Reads one pseudo-attribute, with the white space that must precede it, and restores m_at on
    // failure so that an optional one may be missing.
    const auto pseudo = [this](const char* key, std::initializer_list<const char*> values) {
        const char* back = m_at;
        skipSpace();
        if (m_at == back || !atText(key)) {
            m_at = back;
            return false;
        }
        m_at += std::strlen(key);
        skipSpace();
        QByteArrayView value;
        if (m_at >= m_end || *m_at != '=')
            return m_at = back, false;
        ++m_at;
        skipSpace();
        if (!quoted(value))
            return m_at = back, false;
        for (const char* allowed : values)
            if (value == allowed)
                return true;
        return m_at = back, false;
    };
    if (!pseudo("version", {"1.0"}))
        return false;
    // The results are ignored on purpose. An encoding outside the list is left unread, so the test
    // for "?>" below fails and the whole body is declined.
    pseudo("encoding", {"utf-8", "UTF-8"});
    pseudo("standalone", {"yes", "no"});
    skipSpace();
    if (!atText("?>"))
        return false;
    m_at += 2;
    return true;
}

bool QuickEnvelope::resolve(QByteArrayView prefix, QByteArrayView& uri) const
{
    // Backwards, so that an inner declaration hides an outer one of the same prefix.
    for (qsizetype i = m_scope.size() - 1; i >= 0; --i) {
        if (m_scope[i].prefix == prefix) {
            uri = m_scope[i].uri;
            return true;
        }
    }
    uri = {};
    return prefix.isEmpty(); // no default namespace: none
}

// <name attributes...> or <name attributes.../>; its namespace declarations
// are added to the scope.
bool QuickEnvelope::startTag(Tag& tag)
{
    if (m_at >= m_end || *m_at != '<')
        return false;
    ++m_at;
    if (!name(tag.name))
        return false;
    // Kept until the tag is complete, because an attribute may use a prefix that is declared only
    // later in the same tag.
    QVarLengthArray<QByteArrayView, 8> attributes;
    while (true) {
        const char* back = m_at;
        skipSpace();
        if (m_at >= m_end)
            return false;
        if (*m_at == '>' || atText("/>"))
            break;
        if (m_at == back)
            return false; // attributes are set apart by white space
        QByteArrayView attribute;
        QByteArrayView value;
        if (!name(attribute))
            return false;
        skipSpace();
        if (m_at >= m_end || *m_at != '=')
            return false;
        ++m_at;
        skipSpace();
        if (!quoted(value))
            return false;
        // Without a colon indexOf gives -1, so the slice begins at 0 and keeps the whole name. The
        // element's local name below is cut the same way.
        const QByteArrayView local = attribute.sliced(attribute.indexOf(':') + 1);
        // Stricter than XML, which allows a:x beside b:x when their namespaces differ. Comparing
        // the local parts avoids having to resolve them, and the full reader decides such cases.
        for (const QByteArrayView& other : attributes)
            if (other == attribute || other.sliced(other.indexOf(':') + 1) == local)
                return false;
        attributes.append(attribute);
        // An empty value is kept as well: xmlns="" hides an outer default namespace, and resolve
        // then yields an empty uri.
        if (attribute == "xmlns") {
            m_scope.append({QByteArrayView(), value});
        } else if (attribute.startsWith("xmlns:")) {
            const QByteArrayView prefix = attribute.sliced(6);
            // Namespaces in XML 1.0 does not let a prefix be bound to an empty name, and it
            // reserves prefixes beginning with xml.
            if (value.isEmpty() || prefix.startsWith("xml") || prefix.startsWith("XML"))
                return false;
            m_scope.append({prefix, value});
        } else if (attribute.startsWith("xml")) {
            return false; // xml:lang and the like: the full reader's
        }
    }
    tag.empty = *m_at == '/';
    m_at += tag.empty ? 2 : 1;
    // Prefixes of the element and of its attributes are declared by now.
    for (const QByteArrayView& attribute : attributes) {
        const qsizetype colon = attribute.indexOf(':');
        QByteArrayView uri;
        // Attributes without a prefix belong to no namespace and need no lookup. A prefix nobody
        // declared is an error for a namespace-aware reader, so it must not be accepted here.
        if (colon > 0 && attribute.first(colon) != "xmlns" && (!resolve(attribute.first(colon), uri) || uri.isEmpty()))
            return false;
    }
    const qsizetype colon = tag.name.indexOf(':');
    const QByteArrayView prefix = colon > 0 ? tag.name.first(colon) : QByteArrayView();
    if (prefix.startsWith("xml") || prefix.startsWith("XML") || !resolve(prefix, tag.uri))
        return false;
    tag.local = tag.name.sliced(colon + 1);
    return true;
}

// </name>
bool QuickEnvelope::endTag(QByteArrayView name)
{
    if (!atText("</"))
        return false;
    m_at += 2;
    // The name is compared as written, prefix included. A longer name such as "</ab>" for "a"
    // passes this test but fails below, where "b" is neither white space nor ">".
    if (size_t(m_end - m_at) < size_t(name.size()) || QByteArrayView(m_at, name.size()) != name)
        return false;
    m_at += name.size();
    skipSpace();
    if (m_at >= m_end || *m_at != '>')
        return false;
    ++m_at;
    return true;
}

// Text up to the next "<": printable ASCII, tabs and line feeds, with the
// five predefined entities.
bool QuickEnvelope::text(QString& out)
{
    const char* start = m_at;
    while (m_at < m_end && *m_at != '<') {
        const char c = *m_at;
        if ((c < 0x20 && c != '\t' && c != '\n') || c > 0x7E)
            return false;
        // XML forbids "]]>" in character data. The distance from `start` keeps the look back
        // within this text.
        if (c == '>' && m_at - start >= 2 && m_at[-1] == ']' && m_at[-2] == ']')
            return false;
        ++m_at;
    }
    const QByteArrayView raw(start, m_at - start);
    if (!raw.contains('&')) {
        out = QString::fromLatin1(raw);
        return true;
    }
    out.clear();
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size();) {
        if (raw[i] != '&') {
            out.append(QLatin1Char(raw[i++]));
            continue;
        }
        // Character references such as "&#10;" are not in the table, so a text with one is
        // declined.
        static const struct {
            const char* name;
            char ch;
        } entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool known = false;
        for (const auto& entity : entities) {
            if (raw.sliced(i).startsWith(entity.name)) {
                out.append(QLatin1Char(entity.ch));
                i += qsizetype(std::strlen(entity.name));
                known = true;
                break;
            }
        }
        if (!known)
            return false;
    }
    return true;
}

// Goes through the elements in their fixed order and gives up at the first departure, so a
// returned response has `ok` set.
std::optional<SoapResponse> QuickEnvelope::read(const QString& action)
{
    if (atText("<?xml") && !declaration())
        return std::nullopt;
    skipSpace();
    Tag envelope;
    if (!startTag(envelope) || envelope.empty || envelope.local != "Envelope"
        || QLatin1StringView(envelope.uri) != kEnvelopeNs)
        return std::nullopt;
    skipSpace();
    Tag body;
    if (!startTag(body) || body.empty)
        return std::nullopt;
    skipSpace();
    Tag answer;
    // A fault ends here, as its name is not that of the answer, and is left to the full reader.
    if (!startTag(answer) || QLatin1StringView(answer.local) != QString(action + QLatin1String("Response")))
        return std::nullopt;
    SoapResponse response;
    if (!answer.empty) {
        while (true) {
            skipSpace();
            if (atText("</"))
                break;
            // Cut back after the argument, so that a prefix declared on one argument is not in
            // force for the next.
            const qsizetype scope = m_scope.size();
            Tag argument;
            QString value;
            // An empty element has no text or end tag to read and is stored with an empty value.
            if (!startTag(argument) || (!argument.empty && (!text(value) || !endTag(argument.name))))
                return std::nullopt;
            m_scope.resize(scope);
            response.arguments.insert(QString::fromLatin1(argument.local), value);
        }
        if (!endTag(answer.name))
            return std::nullopt;
    }
    skipSpace();
    if (!endTag(body.name))
        return std::nullopt;
    skipSpace();
    if (!endTag(envelope.name))
        return std::nullopt;
    skipSpace();
    // Anything after the envelope but white space, even a comment, which XML allows there, is
    // declined.
    if (m_at != m_end)
        return std::nullopt;
    response.ok = true;
    return response;
}

} // namespace

std::optional<SoapResponse> parseSoapEnvelopeQuickly(const QByteArray& body, const QString& action)
{
    if (body.size() > kMaxXmlBytes)
        return std::nullopt;
    return QuickEnvelope(body).read(action);
}

SoapResponse parseSoapEnvelopeFully(const QByteArray& body, const QString& action)
{
    return parseEnvelope(body, action);
}

SoapResponse parseSoapResponse(const QByteArray& body, const QString& action)
{
    if (body.size() > kMaxXmlBytes) {
        SoapResponse response;
        response.errorDescription = QStringLiteral("response too large");
        return response;
    }
    // A page's Result is one long escaped text; the stream reader is slow on
    // its many entities, so it is decoded apart and the rest read as usual.
    QByteArray reduced;
    QString result;
    if (cutResult(body, reduced, result)) {
        std::optional<SoapResponse> quick = QuickEnvelope(reduced).read(action);
        SoapResponse response = quick ? *std::move(quick) : parseEnvelope(reduced, action);
        // "<Result>" was searched for in raw bytes and may have stood elsewhere, in a comment for
        // instance. Only when the reader reports a Result argument does the cut text belong to it;
        // otherwise the whole body is read below.
        if (response.ok && response.arguments.contains(QStringLiteral("Result"))) {
            response.arguments.insert(QStringLiteral("Result"), result);
            return response;
        }
    }
    // Also reached when the reduced body could not be read, so the error reported comes from the
    // body as it was received.
    if (std::optional<SoapResponse> quick = QuickEnvelope(body).read(action))
        return *std::move(quick);
    return parseEnvelope(body, action);
}

} // namespace upnp
