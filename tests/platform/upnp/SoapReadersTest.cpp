// The quick SOAP envelope reader against the one built on QXmlStreamReader:
// every plain answer it takes reads to the same arguments; anything else
// (faults, XML it does not take, broken answers) it leaves to the stream
// reader, whose verdict parseSoapResponse then gives.
#include "platform/upnp/Soap.h"
#include "support/FakeUpnpDevice.h"
#include "support/TestPaths.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QByteArray kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";

void expectSame(const upnp::SoapResponse& a, const upnp::SoapResponse& b, const char* name)
{
    EXPECT_EQ(a.ok, b.ok) << name;
    EXPECT_EQ(a.arguments, b.arguments) << name;
    EXPECT_EQ(a.errorCode, b.errorCode) << name;
    EXPECT_EQ(a.errorDescription.toStdString(), b.errorDescription.toStdString()) << name;
}

// An answer to Browse around `inner` (the arguments), as minidlna writes it.
QByteArray browseAnswer(const QByteArray& inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope xmlns:s=\"" + kEnvelopeNs
        + "\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
          "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
        + inner + "</u:BrowseResponse></s:Body></s:Envelope>\r\n";
}

} // namespace

TEST(SoapReaders, PlainAnswersReadTheSameByBoth)
{
    QFile saved(testpaths::sourceDir() + QStringLiteral("/bench/didl/minidlna-browse-page.xml"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray page = saved.readAll();
    const QByteArray resultOpen = "<Result>";
    const qsizetype cut = page.indexOf(resultOpen) + resultOpen.size();
    const QByteArray pageWithoutResult = page.left(cut) + page.mid(page.indexOf("</Result>"));

    const struct {
        const char* name;
        QByteArray body;
        const char* action;
        int arguments;
    } cases[] = {
        {"minidlna's page, its Result cut out", pageWithoutResult, "Browse", 4},
        {"minidlna's page, its Result escaped ASCII", browseAnswer("<Result>&lt;DIDL-Lite&gt;&lt;item id=&quot;1&quot;/&gt;&lt;/DIDL-Lite&gt;</Result>"
                                                                   "\n<NumberReturned>1</NumberReturned>\n<TotalMatches>1</TotalMatches>"),
         "Browse", 3},
        {"the test device's answer", FakeUpnpDevice::soapResponse(QStringLiteral("urn:x"), QStringLiteral("GetSortCapabilities"),
                                                                  {{QStringLiteral("SortCaps"), QStringLiteral("dc:title,\"a&b\"<'c'>")}}),
         "GetSortCapabilities", 1},
        {"empty arguments", browseAnswer("<Result></Result><UpdateID/><TotalMatches >0</TotalMatches >"), "Browse", 3},
        {"white space kept in text", browseAnswer("<TotalMatches>  30\n\t</TotalMatches>"), "Browse", 1},
        {"carriage returns between elements", browseAnswer("\r\n<A>1</A>\r<B>2</B>"), "Browse", 2},
        {"a repeated argument, the last kept", browseAnswer("<TotalMatches>1</TotalMatches><TotalMatches>2</TotalMatches>"), "Browse", 1},
        {"an answer with no arguments", "<s:Envelope xmlns:s=\"" + kEnvelopeNs + "\"><s:Body><u:StopResponse xmlns:u=\"urn:x\"/></s:Body></s:Envelope>",
         "Stop", 0},
        {"default namespaces", "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><Envelope xmlns=\"" + kEnvelopeNs
                                   + "\">\n <Body>\n  <PlayResponse xmlns=\"urn:x\">\n   <A>1</A>\n  </PlayResponse>\n </Body>\n</Envelope>\n",
         "Play", 1},
        {"prefixes declared further in", "<e:Envelope xmlns:e='" + kEnvelopeNs + "'><e:Body xmlns:m=\"urn:x\" m:x=\"1\">"
                                             "<m:GetVolumeResponse><m:CurrentVolume xmlns:m=\"urn:y\">7</m:CurrentVolume>"
                                             "</m:GetVolumeResponse></e:Body></e:Envelope>",
         "GetVolume", 1},
        {"entities and lone markup characters", browseAnswer("<A>&lt;&gt;&amp;&quot;&apos; ] > ]]</A>"), "Browse", 1},
    };
    for (const auto& c : cases) {
        const QString action = QString::fromLatin1(c.action);
        const auto quick = upnp::parseSoapEnvelopeQuickly(c.body, action);
        ASSERT_TRUE(quick.has_value()) << c.name;
        const upnp::SoapResponse full = upnp::parseSoapEnvelopeFully(c.body, action);
        EXPECT_TRUE(full.ok) << c.name << ": " << full.errorDescription.toStdString();
        EXPECT_EQ(quick->arguments.size(), c.arguments) << c.name;
        expectSame(*quick, full, c.name);
    }
    // The whole saved page through both ways: its Result cut apart, then
    // decoded, as the stream reader reads it.
    const upnp::SoapResponse whole = upnp::parseSoapResponse(page, QStringLiteral("Browse"));
    expectSame(whole, upnp::parseSoapEnvelopeFully(page, QStringLiteral("Browse")), "the saved page");
    EXPECT_EQ(whole.arguments.value(QStringLiteral("TotalMatches")), QStringLiteral("1000"));
}

TEST(SoapReaders, AnythingElseIsLeftToTheStreamReader)
{
    const QByteArray ns = kEnvelopeNs;
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"a fault", FakeUpnpDevice::soapFault(701, QStringLiteral("No such object"))},
        {"another action's answer", FakeUpnpDevice::soapResponse(QStringLiteral("urn:x"), QStringLiteral("Search"), {})},
        {"not a SOAP envelope", "<s:Envelope xmlns:s=\"urn:not-soap\"><s:Body><u:BrowseResponse xmlns:u=\"urn:x\"/></s:Body></s:Envelope>"},
        {"an undeclared prefix", "<s:Envelope xmlns:s=\"" + ns + "\"><s:Body><u:BrowseResponse/></s:Body></s:Envelope>"},
        {"an undeclared attribute prefix", browseAnswer("<A q:x=\"1\">1</A>")},
        {"a comment", browseAnswer("<!-- c --><A>1</A>")},
        {"CDATA", browseAnswer("<A><![CDATA[1]]></A>")},
        {"a character reference", browseAnswer("<A>&#65;</A>")},
        {"an unknown entity", browseAnswer("<A>&nbsp;</A>")},
        {"carriage returns in text", browseAnswer("<A>1\r\n2</A>")},
        {"text beyond ASCII", browseAnswer("<A>caf\xc3\xa9</A>")},
        {"invalid UTF-8", browseAnswer("<A>\xff</A>")},
        {"a control character", browseAnswer(QByteArray("<A>\x01</A>", 9))},
        {"an element in an argument", browseAnswer("<A><b>1</b></A>")},
        {"text between elements", browseAnswer("x<A>1</A>")},
        {"a header before the body", "<s:Envelope xmlns:s=\"" + ns + "\"><s:Header/><s:Body><u:BrowseResponse xmlns:u=\"urn:x\"/></s:Body></s:Envelope>"},
        {"a mismatched end", browseAnswer("<A>1</B>")},
        {"a repeated attribute", browseAnswer("<A x=\"1\" x=\"2\">1</A>")},
        {"attributes run together", browseAnswer("<A x=\"1\"y=\"2\">1</A>")},
        {"an xml: attribute", browseAnswer("<A xml:lang=\"en\">1</A>")},
        {"]]> in text", browseAnswer("<A>]]></A>")},
        {"text after the root", browseAnswer("<A>1</A>") + "x"},
        {"a second root", browseAnswer("<A>1</A>") + "<x/>"},
        {"cut short", browseAnswer("<A>1</A>").chopped(12)},
        {"a document type", "<!DOCTYPE s [<!ENTITY a \"b\">]>" + browseAnswer("<A>&a;</A>")},
        {"a byte order mark", "\xef\xbb\xbf" + browseAnswer("<A>1</A>")},
        {"XML 1.1", "<?xml version=\"1.1\"?>" + browseAnswer("<A>1</A>").mid(39)},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + browseAnswer("<A>1</A>").mid(39)},
        {"white space before the declaration", " " + browseAnswer("<A>1</A>")},
        {"a namespace undeclared", browseAnswer("<A xmlns:p=\"\">1</A>")},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(upnp::parseSoapEnvelopeQuickly(c.body, QStringLiteral("Browse")).has_value()) << c.name;
        expectSame(upnp::parseSoapResponse(c.body, QStringLiteral("Browse")),
                   upnp::parseSoapEnvelopeFully(c.body, QStringLiteral("Browse")), c.name);
    }
}
