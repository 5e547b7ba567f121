#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace upnp {

// One <res> of a DIDL-Lite object.
struct MediaResource {
    QString uri;
    QString protocolInfo;
    QString mimeType;    // third field of protocolInfo
    QString profileName; // DLNA.ORG_PN of the fourth field
    QString conversion;  // DLNA.ORG_CI of the fourth field
    int durationSeconds = -1; // "H+:MM:SS[.F+]", -1 when absent or unreadable
    qint64 size = -1;         // bytes, -1 when absent
    QString resolution;       // "WIDTHxHEIGHT" as given
    QString subtitleFileUri;  // pv:subtitleFileUri
};

// One object (<item> or <container>) of a DIDL-Lite document.
struct MediaObject {
    bool isContainer = false;
    QString objectClass; // upnp:class
    QString id;
    QString parentId;
    QString title;          // dc:title
    QStringList artists;    // upnp:artist, in order
    QString album;          // upnp:album
    QStringList albumArts;  // upnp:albumArtURI, in order
    QList<MediaResource> resources;
    QString captionInfo;         // sec:CaptionInfoEx (or sec:CaptionInfo)
    QString subtitleFile;        // pv:subtitlefile
    QStringList subtitleDescriptions; // <desc id="subtitle"> texts
    QString didl; // the object's text as sent, alone in a root like the page's
};

// Reads a DIDL-Lite document (the Result of a Browse or Search). Objects are
// read whatever namespace prefixes the server uses; the fields above are
// matched by local name within the DIDL-Lite, Dublin Core, UPnP and the
// subtitle vendors' namespaces. Servers are sloppy about declarations: the
// prefixes dc, upnp, dlna, pv and sec are read as declared when the document
// does not declare them, and a page using any other prefix it never declares
// is still read (elements and attributes nobody knows are passed over). Each
// object's own document declares every prefix it uses. Nothing for malformed
// or truncated XML, a DTD or entity reference, a root that is not DIDL-Lite,
// nesting or size over the limits of XmlLimits.h, or more than `maxObjects`
// objects.
std::optional<QList<MediaObject>> parseDidl(const QByteArray& xml, QString* error = nullptr, int maxObjects = 5000);
std::optional<QList<MediaObject>> parseDidl(const QString& xml, QString* error = nullptr, int maxObjects = 5000);

// The two readers parseDidl goes through, apart (for the tests that hold
// one against the other): a quick one for the plain documents servers send,
// with nothing for anything else (which it then leaves to the other), and
// the one built on QXmlStreamReader, which reads all of XML.
std::optional<QList<MediaObject>> parseDidlQuickly(const QString& xml, int maxObjects = 5000);
std::optional<QList<MediaObject>> parseDidlFully(const QString& xml, QString* error = nullptr, int maxObjects = 5000);

// "H:MM:SS", "H:MM:SS.mmm", "H:MM:SS.N/D" to whole seconds; -1 when unreadable.
int parseDuration(QStringView text);

} // namespace upnp
