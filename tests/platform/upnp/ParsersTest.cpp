// The readers of what devices send: SSDP datagrams, device descriptions,
// DIDL-Lite, SOAP answers and GENA event bodies. Hostile input (DTDs and
// entities, deep nesting, oversized documents, wrong namespaces, truncation)
// gives nothing, never a crash.
#include "platform/upnp/DeviceDescription.h"
#include "platform/upnp/Didl.h"
#include "platform/upnp/Gena.h"
#include "platform/upnp/Soap.h"
#include "platform/upnp/SsdpMessage.h"
#include "support/FakeUpnpDevice.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Feeds the platform's UPnP parsers byte strings written in place, or built by FakeUpnpDevice, and
// checks the values they return. Each test stands alone; the device tests share only this helper,
// which wraps a device fragment in a namespaced root with an optional URLBase before it, and one
// constant base address. An ASSERT on the returned value comes before the code looks inside it, so
// a refused document ends that test instead of dereferencing nothing. The DIDL tests also feed
// each object's own document back into the parser, and the SOAP tests compare two ways of writing
// a request.
QByteArray description(const QByteArray& device, const QByteArray& urlBase = {})
{
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + urlBase + "<device>" + device
        + "</device></root>";
}

// The address the description is said to come from. Relative addresses resolve on it by replacing
// its last path segment, so "cd.xml" lands beside rootDesc.xml, while "/ctl/CD" replaces the whole
// path. Its host is the one that addresses in a description are held to.
const QUrl kDescriptionUrl(QStringLiteral("http://192.168.1.2:8200/rootDesc.xml"));

} // namespace

TEST(SsdpMessage, ReadsAnswersAnnouncementsAndRefusesTheRest)
{
    // The header names differ in case from those in the last message below, and "max-age = 900"
    // has spaces round the equals sign; both must still be found. The uuid is what stands between
    // "uuid:" and "::", here abc-1.
    const auto answer = upnp::parseSsdpMessage("HTTP/1.1 200 OK\r\nCache-Control: max-age = 900\r\n"
                                               "Location: http://10.0.0.2:8200/d.xml\r\nST: upnp:rootdevice\r\n"
                                               "USN: uuid:abc-1::upnp:rootdevice\r\n\r\n");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, upnp::SsdpMessage::Kind::Response);
    EXPECT_EQ(answer->maxAge(), 900);
    EXPECT_EQ(answer->uuid(), QStringLiteral("abc-1"));
    EXPECT_EQ(answer->location(), QStringLiteral("http://10.0.0.2:8200/d.xml"));
    EXPECT_EQ(answer->target(), QStringLiteral("upnp:rootdevice"));

    // A goodbye has no Cache-Control, so maxAge() gives -1 rather than 0. Its USN has no "::"
    // part, and then all that follows "uuid:" is the uuid.
    const auto bye = upnp::parseSsdpMessage("NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:byebye\r\nUSN: uuid:x\r\n\r\n");
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->kind, upnp::SsdpMessage::Kind::Notify);
    EXPECT_EQ(bye->subtype(), QStringLiteral("ssdp:byebye"));
    EXPECT_EQ(bye->uuid(), QStringLiteral("x"));
    EXPECT_EQ(bye->maxAge(), -1);

    // Covers an empty datagram, a request that is not NOTIFY, a status other than 200, 9000 bytes
    // without a line break, and a valid NOTIFY start line followed by 65 headers.
    const QByteArray refused[] = {
        "", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n\r\n", QByteArray(9000, 'a'),
        "NOTIFY * HTTP/1.1\r\n" + QByteArray("X: y\r\n").repeated(65),
    };
    // The failure text is cut to 40 bytes so that the 9000-byte case does not flood the log.
    for (const QByteArray& datagram : refused)
        EXPECT_FALSE(upnp::parseSsdpMessage(datagram)) << datagram.left(40).toStdString();
    // A USN without "uuid:" names no device; a max-age without digits is unknown.
    const auto odd = upnp::parseSsdpMessage("HTTP/1.1 200 OK\r\nUSN: abc\r\nCACHE-CONTROL: max-age=soon\r\n\r\n");
    // The message itself is still accepted: a value that cannot be used leaves its own field empty
    // or at -1 and does not cost the rest.
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->uuid().isEmpty());
    EXPECT_EQ(odd->maxAge(), -1);
}

TEST(DeviceDescription, ResolvesAddressesOnTheDescriptionsHostOnly)
{
    // The first service gives its addresses in three forms: a path from the root, a full address
    // on the same host, and a bare file name. The second gives one on another host and one with
    // the file scheme. An embedded device follows with its own UDN and name, to show that nested
    // values stay out of the outer device.
    const QByteArray xml = description(
        "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>NAS</friendlyName>"
        "<UDN>uuid:4d696e69</UDN><iconList><icon><url>/icons/sm.png</url></icon><icon><url>/icons/lrg.png</url></icon></iconList>"
        "<serviceList>"
        "<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType><serviceId>cd</serviceId>"
        "<controlURL>/ctl/CD</controlURL><eventSubURL>http://192.168.1.2:8200/evt/CD</eventSubURL><SCPDURL>cd.xml</SCPDURL></service>"
        "<service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>"
        "<controlURL>http://203.0.113.9/ctl</controlURL><eventSubURL>file:///etc/passwd</eventSubURL></service>"
        "</serviceList><deviceList><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
        "<UDN>uuid:inner</UDN><friendlyName>Inner</friendlyName></device></deviceList>");
    const auto device = upnp::parseDeviceDescription(xml, kDescriptionUrl);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->uuid, QStringLiteral("4d696e69"));
    EXPECT_EQ(device->friendlyName, QStringLiteral("NAS"));
    // The first usable icon in document order wins; the one after it is not weighed against it.
    EXPECT_EQ(device->iconUrl, QStringLiteral("http://192.168.1.2:8200/icons/sm.png"));
    // The second service stays in the list although both of its addresses are dropped, so a
    // service being present does not mean it can be called.
    ASSERT_EQ(device->services.size(), 2);
    const upnp::ServiceInfo& cd = device->services[0];
    EXPECT_EQ(cd.controlUrl, QUrl(QStringLiteral("http://192.168.1.2:8200/ctl/CD")));
    EXPECT_EQ(cd.eventSubUrl, QUrl(QStringLiteral("http://192.168.1.2:8200/evt/CD")));
    EXPECT_EQ(cd.scpdUrl, QUrl(QStringLiteral("http://192.168.1.2:8200/cd.xml")));
    // Another host or another scheme is never reached through a description.
    EXPECT_TRUE(device->services[1].controlUrl.isEmpty());
    EXPECT_TRUE(device->services[1].eventSubUrl.isEmpty());
    // The inner device comes later in the document and has a UDN and friendlyName too, yet the
    // outer ones checked above still hold the outer values. Inner devices belong in embedded.
    ASSERT_EQ(device->embedded.size(), 1);
    EXPECT_EQ(device->embedded[0].uuid, QStringLiteral("inner"));

    // A URLBase on another host is ignored for resolving.
    const auto based = upnp::parseDeviceDescription(
        description("<UDN>uuid:b</UDN><serviceList><service><serviceType>t</serviceType><controlURL>c</controlURL></service></serviceList>",
                    "<URLBase>http://evil.example/</URLBase>"),
        kDescriptionUrl);
    // The description is still read when its URLBase is ignored; "c" then resolves on the address
    // the document came from.
    ASSERT_TRUE(based);
    EXPECT_EQ(based->services[0].controlUrl, QUrl(QStringLiteral("http://192.168.1.2:8200/c")));
}

TEST(DeviceDescription, TakesTheFirstIconOnTheDescriptionsHostOnly)
{
    // Gives "(unread)" when the description is refused. Most cases below expect an empty iconUrl,
    // and without the marker a failed parse would look just like a refused icon.
    const auto iconOf = [](const QByteArray& icons) {
        const auto device = upnp::parseDeviceDescription(
            description("<UDN>uuid:i</UDN><iconList>" + icons + "</iconList>"), kDescriptionUrl);
        return device ? device->iconUrl : QStringLiteral("(unread)");
    };
    // The first case shows that a refused icon is skipped, not the end of the search. An address
    // starting with "//" takes the scheme of the base but names its own host. The host ending in
    // .20 has the device's address as a text prefix, so hosts must be compared whole. A foreign
    // scheme is refused even on the right host, while another port on that host is accepted.
    const struct {
        QByteArray icons;
        QString taken;
    } cases[] = {
        {"<icon><url>http://203.0.113.9/i.png</url></icon><icon><url>/own.png</url></icon>",
         QStringLiteral("http://192.168.1.2:8200/own.png")},
        {"<icon><url>//evil.example/i.png</url></icon>", QString()},
        {"<icon><url>http://192.168.1.20:8200/i.png</url></icon>", QString()},
        {"<icon><url>file:///etc/passwd</url></icon>", QString()},
        {"<icon><url>smb://192.168.1.2/share/i.png</url></icon>", QString()},
        {"<icon><url>http://192.168.1.2:9000/other-port.png</url></icon>",
         QStringLiteral("http://192.168.1.2:9000/other-port.png")},
    };
    // Both sides become std::string so that a mismatch prints as readable text.
    for (const auto& c : cases)
        EXPECT_EQ(iconOf(c.icons).toStdString(), c.taken.toStdString()) << c.icons.toStdString();
}

TEST(DeviceDescription, RefusesHostileOrBrokenDocuments)
{
    // Every tag is closed again, so the document is well formed and has a UDN where it is used
    // below; only the 100 levels of nesting speak against it.
    const QByteArray deep = QByteArray("<a>").repeated(100) + QByteArray("</a>").repeated(100);
    // The second DOCTYPE case would expand to just 16 letters, four times "aaaa", so a limit on
    // expanded size would not be enough to refuse it. A description without a UDN is refused as
    // well, since nothing would identify the device.
    const QByteArray cases[] = {
        "",
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><UDN>uuid:x</UDN>", // truncated
        description("<friendlyName>no udn</friendlyName>"),
        "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<root><device><UDN>uuid:x</UDN><friendlyName>&e;</friendlyName></device></root>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<root><device><UDN>uuid:x</UDN><friendlyName>&b;</friendlyName></device></root>",
        description("<UDN>uuid:x</UDN>" + deep),
        "<html><body>not a device</body></html>",
    };
    // The error string is new for each case, so a message left from an earlier one cannot satisfy
    // the check. Every refusal must give a reason, also for empty input.
    for (const QByteArray& xml : cases) {
        QString error;
        EXPECT_FALSE(upnp::parseDeviceDescription(xml, kDescriptionUrl, &error)) << xml.left(60).toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(Didl, ReadsObjectsWithResourcesAndSubtitleFields)
{
    // The item names a subtitle in four places: the sec: element, the pv: element, a desc element
    // and an attribute of res. Each has its own file name, a to d, so a value that ends up in the
    // wrong field shows. The unknown element with a nested child must be passed over without
    // disturbing what was read.
    const QByteArray xml = FakeUpnpDevice::didl({
        "<container id=\"64\" parentID=\"0\" childCount=\"2\"><dc:title>Videos</dc:title>"
        "<upnp:class>object.container.storageFolder</upnp:class></container>",
        "<item id=\"v1\" parentID=\"64\"><dc:title>Film &amp; more</dc:title><upnp:class>object.item.videoItem</upnp:class>"
        "<upnp:artist>A</upnp:artist><upnp:artist>B</upnp:artist><upnp:album>Al</upnp:album>"
        "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://h/art.jpg</upnp:albumArtURI>"
        "<sec:CaptionInfoEx sec:type=\"srt\">http://h/a.srt</sec:CaptionInfoEx><pv:subtitlefile>http://h/b.srt</pv:subtitlefile>"
        "<desc id=\"subtitle\" nameSpace=\"urn:x\">http://h/c.srt</desc>"
        "<res protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4;DLNA.ORG_OP=01;DLNA.ORG_CI=1\" duration=\"1:02:03.500\" "
        "size=\"12345\" resolution=\"1920x1080\" pv:subtitleFileUri=\"http://h/d.srt\">http://h/v1.mp4</res>"
        "<unknown><nested>x</nested></unknown></item>",
    });
    const auto objects = upnp::parseDidl(xml);
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2);
    EXPECT_TRUE((*objects)[0].isContainer);
    EXPECT_EQ((*objects)[0].title, QStringLiteral("Videos"));
    const upnp::MediaObject& v = (*objects)[1];
    EXPECT_EQ(v.id, QStringLiteral("v1"));
    EXPECT_EQ(v.title, QStringLiteral("Film & more"));
    // Repeated artist elements add up in document order instead of the last one winning. The outer
    // parentheses are needed because the preprocessor would otherwise split the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ(v.artists, (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(v.album, QStringLiteral("Al"));
    EXPECT_EQ(v.albumArts, QStringList {QStringLiteral("http://h/art.jpg")});
    EXPECT_EQ(v.captionInfo, QStringLiteral("http://h/a.srt"));
    EXPECT_EQ(v.subtitleFile, QStringLiteral("http://h/b.srt"));
    EXPECT_EQ(v.subtitleDescriptions, QStringList {QStringLiteral("http://h/c.srt")});
    ASSERT_EQ(v.resources.size(), 1);
    const upnp::MediaResource& r = v.resources[0];
    EXPECT_EQ(r.uri, QStringLiteral("http://h/v1.mp4"));
    // protocolInfo is split at its colons: the third field is the MIME type, and the fourth holds
    // the DLNA pairs from which profileName (PN) and conversion (CI) are taken.
    EXPECT_EQ(r.mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(r.profileName, QStringLiteral("AVC_MP4"));
    EXPECT_EQ(r.conversion, QStringLiteral("1"));
    // 1:02:03.500 is 3600 + 120 + 3 = 3723; the half second is dropped, not rounded up.
    EXPECT_EQ(r.durationSeconds, 3723);
    EXPECT_EQ(r.size, 12345);
    EXPECT_EQ(r.resolution, QStringLiteral("1920x1080"));
    EXPECT_EQ(r.subtitleFileUri, QStringLiteral("http://h/d.srt"));

    // The object's own document reads back as the same object alone.
    const auto again = upnp::parseDidl(v.didl.toUtf8());
    ASSERT_TRUE(again) << v.didl.toStdString();
    ASSERT_EQ(again->size(), 1);
    EXPECT_EQ((*again)[0].title, v.title);
    // value(0) gives a default resource when the list is empty, so a lost resource fails the
    // comparison instead of reading past the end.
    EXPECT_EQ((*again)[0].resources.value(0).uri, r.uri);
    EXPECT_EQ((*again)[0].captionInfo, v.captionInfo);
}

// minidlna's answer to a Search whose hit is a video with a subtitle beside
// it, as captured from the server the real-peer tests start: its DIDL-Lite
// uses pv: and sec: without declaring them (its Browse answers declare them).
TEST(Didl, ReadsMinidlnasSearchAnswerWithUndeclaredVendorPrefixes)
{
    QFile file(testpaths::sourceDir() + QStringLiteral("/tests/platform/upnp/fixtures/minidlna-search.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Two documents are nested here: the envelope is read first, which turns the escaped Result
    // back into text, and that text is then parsed as DIDL-Lite of its own.
    const upnp::SoapResponse answer = upnp::parseSoapResponse(file.readAll(), QStringLiteral("Search"));
    ASSERT_TRUE(answer.ok);
    QString error;
    const auto objects = upnp::parseDidl(answer.arguments.value(QStringLiteral("Result")), &error);
    ASSERT_TRUE(objects) << error.toStdString();
    ASSERT_EQ(objects->size(), 1);
    const upnp::MediaObject& v = objects->first();
    EXPECT_EQ(v.title, QStringLiteral("Probe"));
    EXPECT_EQ(v.objectClass, QStringLiteral("object.item.videoItem"));
    EXPECT_EQ(v.captionInfo, QStringLiteral("http://169.254.47.1:8247/Captions/23.srt"));
    // The hit has two resources, the video and the subtitle file itself as text/srt, so having a
    // resource does not mean having a playable one.
    ASSERT_EQ(v.resources.size(), 2);
    EXPECT_EQ(v.resources[0].uri, QStringLiteral("http://169.254.47.1:8247/MediaItems/23.mp4"));
    EXPECT_EQ(v.resources[0].subtitleFileUri, QStringLiteral("http://169.254.47.1:8247/Captions/23.srt"));
    EXPECT_EQ(v.resources[0].durationSeconds, 2);
    EXPECT_EQ(v.resources[1].mimeType, QStringLiteral("text/srt"));

    // The object's own document, which renderers are sent, declares what it uses.
    EXPECT_TRUE(v.didl.contains(QStringLiteral("xmlns:pv=\"http://www.pv.com/pvns/\""))) << v.didl.toStdString();
    EXPECT_TRUE(v.didl.contains(QStringLiteral("xmlns:sec=\"http://www.sec.co.kr/\""))) << v.didl.toStdString();
    // A plain QXmlStreamReader reports an undeclared prefix as an error, which makes it the judge
    // of whether another reader could take this document. atEnd() also turns true after an error,
    // so the loop ends either way and hasError() has to be asked afterwards.
    QXmlStreamReader strict(v.didl);
    while (!strict.atEnd())
        strict.readNext();
    EXPECT_FALSE(strict.hasError()) << strict.errorString().toStdString() << "\n" << v.didl.toStdString();
    const auto again = upnp::parseDidl(v.didl);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 1);
    EXPECT_EQ(again->first().captionInfo, v.captionInfo);
    EXPECT_EQ(again->first().resources.value(0).subtitleFileUri, v.resources[0].subtitleFileUri);
}

// Each object's own document holds its text exactly as sent, also where
// white space comes before it (minidlna breaks the line after the root).
TEST(Didl, AnObjectsOwnDocumentIsItsTextAsSentAfterWhiteSpaceToo)
{
    const QByteArray first = "<item id=\"1\"><dc:title>One</dc:title><upnp:class>object.item</upnp:class></item>";
    const QByteArray second = "<item id=\"2\"><dc:title>Two</dc:title><upnp:class>object.item</upnp:class></item>";
    // Declares dc: and upnp: but not dlna:, so the expected documents below differ from the page's
    // own root by that one declaration.
    const QByteArray root = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
    // A single line break stands before the first object, and a line break, two spaces and a tab
    // before the second. An object whose start was taken too early would carry these along, and
    // one taken too late would lose the beginning of its tag.
    const auto objects = upnp::parseDidl(root + "\n" + first + "\n  \t" + second + "\n</DIDL-Lite>");
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2);
    // chopped(1) takes off the closing ">" so that the dlna: declaration can be added at the end
    // of the start tag. The texts are compared whole, so the place and order of the declarations
    // count too.
    const QString open = QString::fromUtf8(root).chopped(1) + QStringLiteral(" xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">");
    EXPECT_EQ((*objects)[0].didl.toStdString(), (open + QString::fromUtf8(first) + QStringLiteral("</DIDL-Lite>")).toStdString());
    EXPECT_EQ((*objects)[1].didl.toStdString(), (open + QString::fromUtf8(second) + QStringLiteral("</DIDL-Lite>")).toStdString());
}

// A page is never lost for a name it does not know, declared or not.
TEST(Didl, PagesWithPrefixesNobodyDeclaredAreRead)
{
    // Only the default namespace is declared, so dc: and upnp: are undeclared in every case too,
    // and the title can be read only if they are still recognised.
    const QByteArray root = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">";
    // Each case adds a prefix in another position: on an attribute of res, on an element, and on
    // attributes of both item and res. "declared" names only the start of the declaration, as the
    // namespace it is bound to is not checked.
    const struct {
        const char* name;
        QByteArray xml;
        const char* declared; // in the object's own document
    } cases[] = {
        {"no prefix declared", root + "<item id=\"1\"><dc:title>T</dc:title><upnp:class>object.item.videoItem</upnp:class>"
                                      "<res protocolInfo=\"http-get:*:video/mp4:*\" dlna:x=\"1\">http://h/v.mp4</res>"
                                      "</item></DIDL-Lite>", "xmlns:dlna="},
        {"unknown element prefix", root + "<item id=\"1\"><dc:title>T</dc:title><upnp:class>object.item.videoItem</upnp:class>"
                                          "<xbmc:rating>7</xbmc:rating><res protocolInfo=\"http-get:*:video/mp4:*\">http://h/v.mp4</res>"
                                          "</item></DIDL-Lite>", "xmlns:xbmc="},
        {"unknown attribute prefix", root + "<item id=\"1\" arib:objectType=\"x\"><dc:title>T</dc:title>"
                                            "<upnp:class>object.item.videoItem</upnp:class>"
                                            "<res protocolInfo=\"http-get:*:video/mp4:*\" sony:x=\"1\">http://h/v.mp4</res>"
                                            "</item></DIDL-Lite>", "xmlns:sony="},
    };
    for (const auto& c : cases) {
        QString error;
        const auto objects = upnp::parseDidl(c.xml, &error);
        ASSERT_TRUE(objects) << c.name << ": " << error.toStdString();
        ASSERT_EQ(objects->size(), 1) << c.name;
        const upnp::MediaObject& v = objects->first();
        EXPECT_EQ(v.title, QStringLiteral("T")) << c.name;
        EXPECT_EQ(v.resources.value(0).uri, QStringLiteral("http://h/v.mp4")) << c.name;
        EXPECT_TRUE(v.didl.contains(QLatin1String(c.declared))) << c.name << ": " << v.didl.toStdString();
        // The object's own document must stand by itself, because it is taken out of the page and
        // read without it.
        EXPECT_TRUE(upnp::parseDidl(v.didl)) << c.name;
    }
    // What is broken besides stays broken.
    EXPECT_FALSE(upnp::parseDidl(root + "<item id=\"1\"><foo:t>x</foo:t>"));
    EXPECT_FALSE(upnp::parseDidl(root + "<item id=\"1\"><foo:t>x</bar:t></item></DIDL-Lite>"));
}

TEST(Didl, RefusesHostileOrBrokenDocuments)
{
    const QByteArray item = "<item id=\"1\"><dc:title>x</dc:title><upnp:class>object.item</upnp:class></item>";
    QByteArray huge = FakeUpnpDevice::didl({item});
    // The closing tag "</DIDL-Lite>" is 12 bytes long, so the 10 MiB of spaces go in just before
    // it. White space there is allowed in XML, which leaves the size as the reason for refusal.
    huge.insert(huge.size() - 12, QByteArray(10 * 1024 * 1024, ' '));
    // Chopping 20 bytes removes more than the 12 of the root's closing tag and so cuts into the
    // item. The nested case closes all of its 60 levels, so it tests depth and not broken markup.
    const QByteArray cases[] = {
        FakeUpnpDevice::didl({item}).chopped(20), // truncated
        "<DIDL-Lite xmlns=\"urn:other\"><item id=\"1\"/></DIDL-Lite>", // wrong namespace
        "<?xml version=\"1.0\"?><!DOCTYPE DIDL-Lite [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            + FakeUpnpDevice::didl({"<item id=\"1\"><dc:title>&x;</dc:title></item>"}),
        FakeUpnpDevice::didl({"<item id=\"1\">" + QByteArray("<x>").repeated(60) + QByteArray("</x>").repeated(60) + "</item>"}),
        huge,
        "not xml at all",
    };
    for (const QByteArray& xml : cases) {
        QString error;
        EXPECT_FALSE(upnp::parseDidl(xml, &error)) << xml.left(60).toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    // An empty page is a page.
    const auto empty = upnp::parseDidl(FakeUpnpDevice::didl({}));
    // A page without objects gives an empty list, not a missing one, so a caller can tell a
    // container with nothing in it from an answer that could not be read.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(Didl, DurationsReadAsWholeSeconds)
{
    // -1 stands for a text that is no duration. Fractions are dropped in both forms, ".250" and
    // ".1/2". Minutes stop at 59, and all three fields are required, so "00:01" is refused.
    // 4294967355 is 2^32 + 59: kept in 32 bits it would wrap round to a believable 59 seconds, so
    // overflow has to be noticed and not merely survived.
    const struct {
        const char* text;
        int seconds;
    } cases[] = {{"0:00:59", 59}, {"1:02:05.250", 3725}, {"10:00:00", 36000}, {"0:00:03.1/2", 3},
                 {"", -1},        {"1:60:00", -1},       {"a:b:c", -1},        {"00:01", -1},
                 // Fields read as numbers are, beyond plain short runs of digits.
                 {"+1:00:00", 3600}, {"0000000001:00:00", 3600}, {"1:0000000002:03", 3723},
                 {"99999999999:00:00", -1}, {"0:00:4294967355", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(upnp::parseDuration(QString::fromLatin1(c.text)), c.seconds) << c.text;
}

TEST(Soap, ReadsArgumentsFaultsAndRefusesBrokenAnswers)
{
    const QString type = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
    // The parser is told which action was called and looks for that action's answer. Result comes
    // back as unescaped text and is not parsed any further here.
    const upnp::SoapResponse ok = upnp::parseSoapResponse(
        FakeUpnpDevice::soapResponse(type, QStringLiteral("Browse"),
                                     {{QStringLiteral("Result"), QStringLiteral("<DIDL-Lite/>")},
                                      {QStringLiteral("TotalMatches"), QStringLiteral("45")}}),
        QStringLiteral("Browse"));
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.arguments.value(QStringLiteral("Result")), QStringLiteral("<DIDL-Lite/>"));
    EXPECT_EQ(ok.arguments.value(QStringLiteral("TotalMatches")), QStringLiteral("45"));

    // A fault is a readable answer with ok false; its code and description are kept so that a
    // caller can tell it from a broken body.
    const upnp::SoapResponse fault =
        upnp::parseSoapResponse(FakeUpnpDevice::soapFault(701, QStringLiteral("No such object")), QStringLiteral("Browse"));
    EXPECT_FALSE(fault.ok);
    EXPECT_EQ(fault.errorCode, 701);
    EXPECT_EQ(fault.errorDescription, QStringLiteral("No such object"));

    // The Search answer is well formed and is refused only because Browse was asked for.
    const QByteArray broken[] = {
        "", "<html>500</html>",
        FakeUpnpDevice::soapResponse(type, QStringLiteral("Search"), {}), // another action's answer
        FakeUpnpDevice::soapResponse(type, QStringLiteral("Browse"), {}).chopped(30),
        "<!DOCTYPE s [<!ENTITY a \"b\">]>" + FakeUpnpDevice::soapResponse(type, QStringLiteral("Browse"), {}),
    };
    for (const QByteArray& body : broken)
        EXPECT_FALSE(upnp::parseSoapResponse(body, QStringLiteral("Browse")).ok) << body.left(60).toStdString();

    // A long Result is decoded apart from the envelope; it reads the same as
    // the stream reader reads it, and anything beyond plain entities (CDATA,
    // an unknown entity) goes through the stream reader itself.
    const QString didl = QStringLiteral("<DIDL-Lite>caf\u00e9 \U0001F600 & \"q\" 'a' <x/>\nline</DIDL-Lite>");
    // Line ends follow XML's rule: "\r\n" and a lone "\r" both become "\n". Decimal and
    // hexadecimal references give the same character, and &#128; gives U+0080 itself, not the sign
    // some code pages put there. Within CDATA "&amp;" stays five characters. The last four are no
    // valid XML text: an undefined entity, one without its semicolon, a reference to character
    // zero and a bare "<".
    const struct {
        QByteArray result;
        bool ok;
        QString text;
    } results[] = {
        {didl.toHtmlEscaped().toUtf8(), true, didl},
        {"&lt;a&gt;&#233;&#xE9;&apos;\r\nb\rc", true, QStringLiteral("<a>\u00e9\u00e9'\nb\nc")},
        {"<![CDATA[<raw>&amp;]]>", true, QStringLiteral("<raw>&amp;")},
        {"&#x1F600;&#128;x&#65;", true, QStringLiteral("\U0001F600\u0080xA")},
        {"&unknown;", false, {}},
        {"ends in &amp", false, {}},
        {"&#0;", false, {}},
        {"a < b", false, {}},
    };
    for (const auto& r : results) {
        // The prefix u: is bound to "urn:x" and not to a real service type, so the answer must be
        // recognised without its namespace matching the service.
        const QByteArray body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                                "<u:BrowseResponse xmlns:u=\"urn:x\"><Result>" + r.result + "</Result><TotalMatches>2</TotalMatches>"
                                "</u:BrowseResponse></s:Body></s:Envelope>";
        const upnp::SoapResponse parsed = upnp::parseSoapResponse(body, QStringLiteral("Browse"));
        EXPECT_EQ(parsed.ok, r.ok) << r.result.toStdString();
        // Also checked for the refused texts, where value() must give an empty string: no
        // half-decoded Result may be left behind.
        EXPECT_EQ(parsed.arguments.value(QStringLiteral("Result")), r.text) << r.result.toStdString();
        if (r.ok) {
            // TotalMatches comes after Result, so it is found only if reading goes on at the right
            // place once Result has been decoded apart.
            EXPECT_EQ(parsed.arguments.value(QStringLiteral("TotalMatches")), QStringLiteral("2"));
        }
    }

    // The request carries each argument escaped, in order.
    const QByteArray request = upnp::soapRequest(type, QStringLiteral("Search"),
                                                 {{QStringLiteral("ContainerID"), QStringLiteral("0")},
                                                  {QStringLiteral("SearchCriteria"), QStringLiteral("dc:title contains \"<a&b>\"")}});
    EXPECT_TRUE(request.contains("<ContainerID>0</ContainerID>"));
    EXPECT_TRUE(request.contains("&lt;a&amp;b")) << request.toStdString();
    // indexOf() gives -1 for a name that is missing. For ContainerID that would pass here, but the
    // check above already demands it; a missing SearchCriteria fails.
    EXPECT_LT(request.indexOf("ContainerID"), request.indexOf("SearchCriteria"));
}

// Requests are put together directly where that is quick, byte for byte as
// QXmlStreamWriter writes them, which stays the writer of anything unusual.
TEST(Soap, RequestsAreTheBytesTheStreamWriterWrites)
{
    const QString directory = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
    const QString browse = QStringLiteral("Browse");
    // Each case is a spot where text put together by hand could differ from the writer's: how an
    // empty value such as SortCriteria is written, which characters are escaped, and how line
    // breaks come out. The odd service type needs escaping too, and "x:ObjectID" has a prefix in
    // the element name. The film clapper is two UTF-16 units in a QString but one four-byte
    // character in UTF-8.
    const struct {
        const char* name;
        QString serviceType;
        upnp::ActionArguments arguments;
    } cases[] = {
        {"a page", directory, {{QStringLiteral("ObjectID"), QStringLiteral("64$0")}, {QStringLiteral("BrowseFlag"), QStringLiteral("BrowseDirectChildren")},
                               {QStringLiteral("Filter"), QStringLiteral("dc:date,res@size,upnp:album")}, {QStringLiteral("StartingIndex"), QStringLiteral("30")},
                               {QStringLiteral("RequestedCount"), QStringLiteral("30")}, {QStringLiteral("SortCriteria"), QString()}}},
        {"no arguments", directory, {}},
        {"markup and quotes", directory, {{QStringLiteral("SearchCriteria"), QStringLiteral("dc:title contains \"<a&b>\" 'c' ]]>")}}},
        {"beyond ASCII", directory, {{QStringLiteral("ObjectID"), QStringLiteral("Vid\u00E9os/\u4E2D\u6587")}}},
        {"line breaks and tabs", directory, {{QStringLiteral("ObjectID"), QStringLiteral("a\nb\r\nc\td")}}},
        {"beyond the BMP", directory, {{QStringLiteral("ObjectID"), QStringLiteral("\U0001F3AC")}}},
        {"odd service type", QStringLiteral("urn:a&b\"c"), {{QStringLiteral("ObjectID"), QStringLiteral("0")}}},
        {"prefixed argument", directory, {{QStringLiteral("x:ObjectID"), QStringLiteral("0")}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upnp::soapRequest(c.serviceType, browse, c.arguments).toStdString(),
                  upnp::soapRequestByWriter(c.serviceType, browse, c.arguments).toStdString()) << c.name;
}

TEST(Gena, ReadsVariablesAndExpandsLastChange)
{
    // LastChange carries a whole XML document as escaped text, so it has to be unescaped and then
    // parsed a second time. The other property is plain text and is taken as it stands.
    const QByteArray body =
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><LastChange>"
        "&lt;Event xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/AVT/&quot;&gt;&lt;InstanceID val=&quot;0&quot;&gt;"
        "&lt;TransportState val=&quot;PLAYING&quot;/&gt;&lt;CurrentTrackDuration val=&quot;0:00:05&quot;/&gt;"
        "&lt;/InstanceID&gt;&lt;/Event&gt;</LastChange></e:property>"
        "<e:property><SystemUpdateID>7</SystemUpdateID></e:property></e:propertyset>";
    const auto variables = upnp::parseEventBody(body);
    ASSERT_TRUE(variables);
    // Two variables come out of LastChange and one is SystemUpdateID. LastChange itself and the
    // InstanceID around its values are not listed, and the expanded variables take the place where
    // LastChange stood.
    ASSERT_EQ(variables->size(), 3);
    EXPECT_EQ((*variables)[0], qMakePair(QStringLiteral("TransportState"), QStringLiteral("PLAYING")));
    EXPECT_EQ((*variables)[1].first, QStringLiteral("CurrentTrackDuration"));
    EXPECT_EQ((*variables)[2], qMakePair(QStringLiteral("SystemUpdateID"), QStringLiteral("7")));

    EXPECT_FALSE(upnp::parseEventBody("<propertyset><property/></propertyset>")); // no event namespace
    // Ten bytes reach only into the closing tag of the property set, after every variable is
    // complete. Even so nothing is returned, not the part that was read.
    EXPECT_FALSE(upnp::parseEventBody(body.chopped(10)));
}
