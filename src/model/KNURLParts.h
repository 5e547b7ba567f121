#pragma once

#include <QString>

#include <optional>

// The parts of a stored URL string, read as RFC 3986 text without any
// normalisation. QUrl lower-cases host names and reads an all-digit host as an
// IPv4 address ("123" becomes "0.0.0.123"), which would change the account ids
// that the cloud URL strings carry as their host; these parts keep the text
// exactly as written.
struct KNURLParts {
    QString scheme;         // as written (case kept)
    bool hasAuthority = false;
    QString userInfo;       // raw text before the last '@' of the authority; null when there is no '@'
    QString host;           // raw (still percent-encoded) host, brackets kept for IP literals
    QString port;           // digits as written, null when absent
    QString path;           // raw path
    QString query;          // raw query, null when there is no '?'
    QString fragment;       // raw fragment, null when there is no '#'

    // Splits an absolute URL string; nullopt when the text is not a well-formed
    // absolute URL (missing scheme, characters a URL may not hold, a broken
    // percent escape, a port that is not decimal).
    static std::optional<KNURLParts> parse(const QString& text);

    // parse(), further requiring the scheme to be exactly `scheme` (no case
    // folding) and a non-empty host; a null text gives nullopt.
    static std::optional<KNURLParts> parse(const QString& text, QStringView scheme);

    // Whether `path` is a path parse() reads whole: every character one a
    // path may hold, or part of a complete percent escape.
    static bool isPath(QStringView path);

    // The same string with the user information (user, password and the '@')
    // cut out of the authority; every other character stays as written.
    static QString withoutUserInfo(const QString& text);

    // Percent-encoding for building a string from its parts: characters a host,
    // a path or a query may hold stay, all others are escaped as UTF-8.
    static QString encodeHost(const QString& host);
    static QString encodePath(const QString& path);
    static QString encodeQuery(const QString& query);
    // encodePath('/' + path), without making that text first.
    static QString encodePathAfterSlash(const QString& path);

    // The string these parts were read from: parse(toString()) gives the same
    // parts back. Parts made by the encoders above need no parsing.
    QString toString() const;

    // The percent-decoded text of a part.
    static QString decode(const QString& part);

    // A server typed as a host field plus a folder, as the network sources
    // take them.
    struct ServerField {
        QString host;
        int port = -1;  // -1 when none is given
        QString folder; // the folder written after the host, then `folder`
    };
    // The host-field rule shared by the network sources, for a field such as
    // " server:2121/music/ ": spaces and slashes around the field are dropped
    // and a path after the host goes in front of `folder`; then a bracketed IPv6 literal ("[fe80::1]:2121")
    // gives its address (without brackets) and the decimal port after the
    // bracket; otherwise a single colon followed by a decimal number gives the
    // port, and a host with several colons (a bare IPv6 address) or a colon
    // followed by anything else keeps them. nullopt for a port above 65535 or
    // an unclosed bracket.
    static std::optional<ServerField> splitHostField(const QString& host, const QString& folder);

    // The fully encoded "scheme://host[:port]path" of a server and a decoded
    // path; a null string when the host is empty or the address not valid.
    static QString serverAddress(const QString& scheme, const ServerField& server, const QString& path);
    // The same in two steps, for many paths of one server: the server's
    // address without a path (empty when the host is empty), then the
    // address of a path on it.
    static QUrl serverUrl(const QString& scheme, const ServerField& server);
    static QString addressOnServer(QUrl server, const QString& path);
};
