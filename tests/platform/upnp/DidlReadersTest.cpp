// The quick DIDL-Lite reader against the one built on QXmlStreamReader: on
// every plain page it reads, each object comes out field for field and
// character for character as the stream reader gives it; on anything else
// (XML it does not take, broken documents) it gives nothing and leaves the
// page to the stream reader.
#include "platform/upnp/Didl.h"
#include "platform/upnp/Soap.h"
#include "support/FakeUpnpDevice.h"
#include "support/TestPaths.h"

#include <QFile>

#include <string>

#include <gtest/gtest.h>

namespace {

// Compares the two lists pair by pair, in order. The name and index go into each message, because
// many cases share these checks. A failed ASSERT leaves only this function, so the calling test
// goes on with its next case.
void expectSame(const QList<upnp::MediaObject>& quick, const QList<upnp::MediaObject>& full, const char* name)
{
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(quick.size(), full.size()) << name;
    for (qsizetype i = 0; i < quick.size(); ++i) {
        const upnp::MediaObject& q = quick[i];
        const upnp::MediaObject& f = full[i];
        EXPECT_EQ(q.isContainer, f.isContainer) << name << " #" << i;
        // Strings are turned into std::string so that gtest prints a mismatch as text rather than
        // as a list of characters.
        EXPECT_EQ(q.objectClass.toStdString(), f.objectClass.toStdString()) << name << " #" << i;
        EXPECT_EQ(q.id.toStdString(), f.id.toStdString()) << name << " #" << i;
        EXPECT_EQ(q.parentId.toStdString(), f.parentId.toStdString()) << name << " #" << i;
        EXPECT_EQ(q.title.toStdString(), f.title.toStdString()) << name << " #" << i;
        // A null and an empty title both become an empty std::string in the line above, so that
        // comparison can't tell them apart. This one can: an object without a title must be null
        // in both readers or in neither.
        EXPECT_EQ(q.title.isNull(), f.title.isNull()) << name << " #" << i;
        EXPECT_EQ(q.artists, f.artists) << name << " #" << i;
        EXPECT_EQ(q.album.toStdString(), f.album.toStdString()) << name << " #" << i;
        EXPECT_EQ(q.albumArts, f.albumArts) << name << " #" << i;
        EXPECT_EQ(q.captionInfo.toStdString(), f.captionInfo.toStdString()) << name << " #" << i;
        EXPECT_EQ(q.subtitleFile.toStdString(), f.subtitleFile.toStdString()) << name << " #" << i;
        EXPECT_EQ(q.subtitleDescriptions, f.subtitleDescriptions) << name << " #" << i;
        EXPECT_EQ(q.didl.toStdString(), f.didl.toStdString()) << name << " #" << i;
        // Leaves the function on a mismatch, as the loop below would otherwise index past the end
        // of the shorter list. The objects after this one are then not compared.
        ASSERT_EQ(q.resources.size(), f.resources.size()) << name << " #" << i;
        for (qsizetype r = 0; r < q.resources.size(); ++r) {
            const upnp::MediaResource& a = q.resources[r];
            const upnp::MediaResource& b = f.resources[r];
            EXPECT_EQ(a.uri.toStdString(), b.uri.toStdString()) << name << " #" << i;
            EXPECT_EQ(a.protocolInfo.toStdString(), b.protocolInfo.toStdString()) << name << " #" << i;
            EXPECT_EQ(a.mimeType, b.mimeType) << name << " #" << i;
            EXPECT_EQ(a.profileName, b.profileName) << name << " #" << i;
            EXPECT_EQ(a.conversion, b.conversion) << name << " #" << i;
            // Only agreement is checked here, not the value itself. For duration="1:02:03.500" or
            // size="-3" the stream reader's result is the measure, whatever it is.
            EXPECT_EQ(a.durationSeconds, b.durationSeconds) << name << " #" << i;
            EXPECT_EQ(a.size, b.size) << name << " #" << i;
            EXPECT_EQ(a.resolution, b.resolution) << name << " #" << i;
            EXPECT_EQ(a.subtitleFileUri.toStdString(), b.subtitleFileUri.toStdString()) << name << " #" << i;
        }
    }
}

// Gives an empty string when the file can't be opened. The test still fails then, because its case
// expects 30 objects.
QString savedMinidlnaPage()
{
    QFile file(testpaths::sourceDir() + QStringLiteral("/bench/didl/minidlna-browse-page.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The DIDL-Lite document travels as escaped text inside the SOAP answer, so the SOAP layer is
    // read first and its Result argument is the page itself.
    return upnp::parseSoapResponse(file.readAll(), QStringLiteral("Browse")).arguments.value(QStringLiteral("Result"));
}

// minidlna's answer to a Search, which uses pv: and sec: undeclared.
QString savedMinidlnaSearch()
{
    QFile file(testpaths::sourceDir() + QStringLiteral("/tests/platform/upnp/fixtures/minidlna-search.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The action name has to match the saved answer, which is one to Search and not to Browse.
    return upnp::parseSoapResponse(file.readAll(), QStringLiteral("Search")).arguments.value(QStringLiteral("Result"));
}

// Wraps the objects in the root element that the fake device uses. The bytes are read as UTF-8, so
// cases can give characters beyond ASCII as plain literals or as escaped bytes. One argument may
// hold several objects in a row, or none.
QString page(const QByteArray& objects)
{
    return QString::fromUtf8(FakeUpnpDevice::didl({objects}));
}

// A QByteArray and not a bare literal, so that cases can join it to other text with +, as in "<!--
// c -->" + kItem.
const QByteArray kItem = "<item id=\"1\" parentID=\"0\"><dc:title>T</dc:title><upnp:class>object.item</upnp:class>"
                         "<res protocolInfo=\"http-get:*:video/mp4:*\">http://h/v.mp4</res></item>";

} // namespace

// The stream reader's result is the reference, and the quick reader must take each page and give
// the same objects. The expected count stands beside them so that two readers that both miss an
// object don't pass by agreeing.
TEST(DidlReaders, PlainPagesReadTheSameByBoth)
{
    // Only the start tag of the root. The case that uses it writes the end tag itself, so it can
    // put white space between the objects and after the root.
    const QString bare = QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                                        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">");
    // Objects are counted by namespace, not by prefix. In "namespaces redeclared" the second of
    // three items has xmlns="" and so is no DIDL-Lite item, which leaves 2. In "another prefix for
    // DIDL-Lite" d:item and d:container count and d:desc does not, which gives 2 again.
    const struct {
        const char* name;
        QString xml;
        int objects;
    } cases[] = {
        {"minidlna's page", savedMinidlnaPage(), 30},
        {"minidlna's search answer", savedMinidlnaSearch(), 1},
        {"every field", page("<container id=\"64\" parentID=\"0\" childCount=\"2\"><dc:title>Videos</dc:title>"
                             "<upnp:class>object.container.storageFolder</upnp:class></container>"
                             "<item id=\"v1\" parentID=\"64\"><dc:title>Film &amp; more</dc:title>"
                             "<upnp:class>object.item.videoItem</upnp:class><upnp:artist>A</upnp:artist>"
                             "<upnp:artist>B</upnp:artist><upnp:album>Al</upnp:album>"
                             "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://h/art.jpg</upnp:albumArtURI>"
                             "<sec:CaptionInfo sec:type=\"srt\"></sec:CaptionInfo>"
                             "<sec:CaptionInfoEx sec:type=\"srt\">http://h/a.srt</sec:CaptionInfoEx>"
                             "<sec:CaptionInfo>http://h/z.srt</sec:CaptionInfo><pv:subtitlefile>http://h/b.srt</pv:subtitlefile>"
                             "<desc id=\"subtitle\" nameSpace=\"urn:x\">http://h/c.srt</desc><desc id=\"other\">x</desc>"
                             "<res protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4;DLNA.ORG_OP=01;DLNA.ORG_CI=1\" "
                             "duration=\"1:02:03.500\" size=\"12345\" resolution=\"1920x1080\" "
                             "pv:subtitleFileUri=\"http://h/d.srt\">http://h/v1.mp4</res>"
                             "<res protocolInfo=\"http-get:*:audio/mpeg:*\" size=\"-3\"/>"
                             "<unknown><nested>x</nested></unknown></item>"), 2},
        {"white space around objects", bare + QStringLiteral("\n") + QString::fromUtf8(kItem) + QStringLiteral("\n  \t")
                                            + QString::fromUtf8(kItem) + QStringLiteral("\n</DIDL-Lite>\n"), 2},
        {"entities and references", page("<item id=\"a&amp;b\" parentID='0'><dc:title> A &amp; B &lt;c&gt; &#233;&#x4E2D; "
                                         "&quot;q&apos; </dc:title><upnp:class>object.item</upnp:class>"
                                         "<res protocolInfo = 'http-get:*:video/mp4:*' >http://h/v?a=1&amp;b=2</res ></item>"), 1},
        {"text in pieces", page("<item id=\"1\"><dc:title>A<b>B</b> C</dc:title><upnp:class>\n object.item \n</upnp:class>"
                                "<upnp:album>Ünïcödé 中文</upnp:album></item>"), 1},
        {"empty elements", page("<item id=\"e\"/><item id=\"f\"><dc:title/><upnp:album></upnp:album><res/></item>"), 2},
        {"namespaces redeclared", page("<item id=\"1\" xmlns:dc=\"urn:not-dc\"><dc:title>Not</dc:title>"
                                       "<res xmlns=\"urn:other\">http://h/x</res><x:title xmlns:x=\"http://purl.org/dc/elements/1.1/\">"
                                       "Yes</x:title></item><item xmlns=\"\" id=\"2\"/>"
                                       "<item id=\"3\" dc:id=\"4\" xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"/>"), 2},
        {"many attributes", page("<item id=\"1\" parentID=\"0\" restricted=\"1\" a=\"1\" b=\"2\" c=\"3\" d=\"4\" "
                                 "e=\"5\" dc:a=\"6\" upnp:a=\"7\" x:b=\"8\" xmlns:x=\"urn:x\"><dc:title>T</dc:title></item>"), 1},
        {"another prefix for DIDL-Lite", QStringLiteral("<d:DIDL-Lite xmlns:d=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
                                                        "<d:item id=\"1\"><dc:title>T</dc:title></d:item>"
                                                        "<d:container id=\"2\"/><d:desc>x</d:desc></d:DIDL-Lite>"), 2},
        {"no objects", page(""), 0},
    };
    for (const auto& c : cases) {
        QString error;
        const auto full = upnp::parseDidlFully(c.xml, &error);
        // Without a reference there is nothing to compare, so the test ends here with the stream
        // reader's own error text.
        ASSERT_TRUE(full) << c.name << ": " << error.toStdString();
        const auto quick = upnp::parseDidlQuickly(c.xml);
        // The result is dereferenced below, so a page the quick reader declines must end the test
        // first.
        ASSERT_TRUE(quick) << c.name << " is not read by the quick reader";
        EXPECT_EQ(quick->size(), c.objects) << c.name;
        expectSame(*quick, *full, c.name);
    }
}

// Each page goes to the quick reader, the stream reader and parseDidl, which joins the two. Giving
// nothing is the right answer of the quick reader throughout; the readable column tells what the
// other two make of the page.
TEST(DidlReaders, TheQuickReaderLeavesAnythingElseToTheStreamReader)
{
    const QString root = QString::fromUtf8(FakeUpnpDevice::didl({})).chopped(12);
    // The rows with true are sound XML that the quick reader leaves aside, those with false are
    // refused by both. Attributes also clash by namespace: with x bound to the same URI as dc,
    // dc:id and x:id are one attribute given twice. The "among many" rows repeat this check on
    // elements with ten or so attributes, where the repeated one comes late.
    const struct {
        const char* name;
        QString xml;
        bool readable; // by the stream reader
    } cases[] = {
        {"declaration", QStringLiteral("<?xml version=\"1.0\"?>") + page(kItem), true},
        {"comment", page("<!-- c -->" + kItem), true},
        {"CDATA", page("<item id=\"1\"><dc:title><![CDATA[a<b]]></dc:title></item>"), true},
        {"carriage returns", page(kItem + "\r\n"), true},
        {"line break in a value", page("<item id=\"1\" parentID=\"a\nb\"/>"), true},
        {"character beyond the BMP", page("<item id=\"1\"><dc:title>\xF0\x9F\x8E\xAC</dc:title></item>"), true},
        {"a prefix nobody assumes", page("<item id=\"1\"><xbmc:rating>7</xbmc:rating></item>"), true},
        {"too many objects", page(kItem + kItem), true}, // read with a limit of one
        {"truncated", page(kItem).chopped(20), false},
        {"mismatched end", page("<item id=\"1\"><dc:title>x</upnp:class></item>"), false},
        {"attribute twice", page("<item id=\"1\" id=\"2\"/>"), false},
        {"attribute twice by namespace", page("<item dc:id=\"1\" x:id=\"2\" xmlns:x=\"http://purl.org/dc/elements/1.1/\"/>"), false},
        {"attribute twice among many", page("<item id=\"1\" a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" "
                                            "h=\"8\" a=\"9\"/>"), false},
        {"attribute twice by namespace among many", page("<item id=\"1\" a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" "
                                                         "f=\"6\" g=\"7\" x:a=\"8\" dc:a=\"9\" "
                                                         "xmlns:x=\"http://purl.org/dc/elements/1.1/\"/>"), false},
        {"unknown entity", page("<item id=\"1\"><dc:title>&nbsp;</dc:title></item>"), false},
        {"bare ampersand", page("<item id=\"1\"><dc:title>a & b</dc:title></item>"), false},
        {"forbidden reference", page("<item id=\"1\"><dc:title>&#1;</dc:title></item>"), false},
        {"text after the root", page(kItem) + QStringLiteral("x"), false},
        {"attributes not apart", page("<item id=\"1\"parentID=\"0\"/>"), false},
        {"wrong root", QStringLiteral("<DIDL-Lite xmlns=\"urn:other\"><item id=\"1\"/></DIDL-Lite>"), false},
        {"nothing", QStringLiteral(" \n"), false},
    };
    for (const auto& c : cases) {
        // The page of this case holds two objects, so a limit of one is passed by the second. The
        // other cases hold far fewer than 5000 and never meet the limit.
        const int limit = QByteArray(c.name) == "too many objects" ? 1 : 5000;
        EXPECT_FALSE(upnp::parseDidlQuickly(c.xml, limit)) << c.name;
        // For this page the readable column speaks of the XML alone and not of the limit, so the
        // stream reader's answer is not compared with it.
        if (QByteArray(c.name) != "too many objects") {
            EXPECT_EQ(bool(upnp::parseDidlFully(c.xml, nullptr, limit)), c.readable) << c.name;
        }
        // A page the quick reader leaves must still come out when the stream reader can read it:
        // the "comment" case is refused above and read here. The second condition is false only
        // for "too many objects", where limit is 1, so parseDidl must give nothing although the
        // XML is sound.
        EXPECT_EQ(bool(upnp::parseDidl(c.xml, nullptr, limit)), c.readable && limit > 1) << c.name;
    }
}

// The quick reader passes over long runs of plain text at a time: markup it
// leaves aside is still found wherever in such a run it falls, and plain
// text holding the characters that start such markup is still read.
TEST(DidlReaders, MarkupIsFoundWhereverItFallsInALongText)
{
    // "]]>" may not stand in XML text, so both readers refuse it, while the first row holds only
    // "]] >" and "]]&gt;" and is read. The bytes EF BF BE are U+FFFE, which XML does not allow,
    // whereas the four-byte character is valid and only the quick reader leaves it. Some literals
    // are split before "b" because a \x escape takes in every hex digit that follows, and b is
    // one.
    const struct {
        const char* name;
        QByteArray inside;
        bool quick;    // read by the quick reader
        bool readable; // by the stream reader
    } cases[] = {
        {"plain marks", "Why?! [a] b]] > &lt;! &lt;? ] ]]&gt;", true, true},
        {"comment", "<!-- c -->", false, true},
        {"processing instruction", "<?pi x?>", false, true},
        {"CDATA", "<![CDATA[a]]>", false, true},
        {"end of CDATA", "a]]>b", false, false},
        {"carriage return", "a\rb", false, true},
        {"control character", "a\x01" "b", false, false},
        {"character beyond the BMP", "a\xF0\x9F\x8E\xAC" "b", false, true},
        {"character past the BMP's last", "a\xEF\xBF\xBE" "b", false, false},
    };
    for (const auto& c : cases) {
        // Puts the mark at 70 successive places in the title. A reader that goes through text in
        // blocks of, say, 16 characters then meets it at each place in a block and on both sides
        // of a block's edge.
        for (int pad = 0; pad < 70; ++pad) {
            // The tail of 0 to 6 letters also varies the distance from the mark to the end tag: a
            // pad of 13 puts 13 letters before it and 6 after.
            const QString xml = page("<item id=\"1\"><dc:title>" + QByteArray(pad, 'x') + c.inside
                                     + QByteArray(pad % 7, 'y') + "</dc:title></item>");
            // Names the case and the offset, as in "comment after 12". It is kept in a variable
            // because expectSame gets a pointer into it.
            const std::string name = std::string(c.name) + " after " + std::to_string(pad);
            const auto full = upnp::parseDidlFully(xml);
            const auto quick = upnp::parseDidlQuickly(xml);
            EXPECT_EQ(bool(full), c.readable) << name;
            // Ends the test at the first wrong offset, so one fault doesn't fill the log with up
            // to 70 failures for each case.
            ASSERT_EQ(bool(quick), c.quick) << name;
            // Both are tested because the check of full above only records a failure and goes on,
            // so full may be empty here. Cases that the quick reader leaves aside have nothing to
            // compare.
            if (quick && full)
                expectSame(*quick, *full, name.c_str());
        }
    }
}
