// The bookkeeping of the NetBIOS browse for SMB hosts: a series of
// datagrams, each a control byte, a length byte and that many bytes (the
// last takes what is left). The control byte picks the sender (loopback, two
// LAN hosts, one of them as a v4-mapped IPv6 address) and its port (137 or
// another), and may put the browse's query transaction or the transaction of
// a node status request it sent in the first two bytes, so that answers get
// past the transaction checks. The first input byte picks a loopback
// override or the broadcast destination. A host is reported only after it
// answered the query and was asked for its names, only from its own address,
// with a name, and once.
#include "access/smb/KNSMBNetbiosBrowser.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct KNSMBNetbiosBrowserAccess {
    static void setQueryId(KNSMBNetbiosBrowser& browser, quint16 id) { browser.m_queryId = id; }
    static quint16 queryId(const KNSMBNetbiosBrowser& browser) { return browser.m_queryId; }
    static QList<quint16> statusIds(const KNSMBNetbiosBrowser& browser) { return browser.m_statusRequests.keys(); }
    static QSet<QString> asked(const KNSMBNetbiosBrowser& browser) { return browser.m_asked; }
    static void handle(KNSMBNetbiosBrowser& browser, const QByteArray& packet, const QHostAddress& sender, quint16 port,
                       const QList<QPair<QHostAddress, quint16>>& targets, bool overridden)
    {
        browser.handleDatagram(packet, sender, port, targets, overridden);
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QHostAddress senders[] = {QHostAddress(QStringLiteral("127.0.0.1")),
                                           QHostAddress(QStringLiteral("192.168.1.20")),
                                           QHostAddress(QStringLiteral("192.168.1.21")),
                                           QHostAddress(QStringLiteral("::ffff:192.168.1.20"))};
    if (size == 0)
        return 0;
    const bool overridden = data[0] & 1;
    const QList<QPair<QHostAddress, quint16>> targets = {
        {overridden ? QHostAddress(QStringLiteral("127.0.0.1")) : QHostAddress(QStringLiteral("192.168.1.255")), 137}};
    KNSMBNetbiosBrowser browser;
    KNSMBNetbiosBrowserAccess::setQueryId(browser, 0x4e21);
    QSet<QString> found;
    QObject::connect(&browser, &KNSMBNetbiosBrowser::hostFound, [&](const QString& name, const QHostAddress& host) {
        if (name.isEmpty() || !KNSMBNetbiosBrowserAccess::asked(browser).contains(host.toString())
            || found.contains(host.toString()))
            std::abort();
        found.insert(host.toString());
    });
    size_t offset = 1;
    while (offset + 2 <= size) {
        const quint8 control = data[offset];
        const size_t length = std::min<size_t>(data[offset + 1], size - offset - 2);
        QByteArray packet(reinterpret_cast<const char*>(data + offset + 2), qsizetype(length));
        offset += 2 + length;
        quint16 id = 0;
        if (control & 0x08) {
            id = KNSMBNetbiosBrowserAccess::queryId(browser);
        } else if (control & 0x10) {
            const QList<quint16> ids = KNSMBNetbiosBrowserAccess::statusIds(browser);
            if (!ids.isEmpty())
                id = ids[(control >> 5) % ids.size()];
        }
        if (id && packet.size() >= 2) {
            packet[0] = char(id >> 8);
            packet[1] = char(id & 0xff);
        }
        const QHostAddress& sender = senders[control & 0x03];
        KNSMBNetbiosBrowserAccess::handle(browser, packet, sender, (control & 0x04) ? 1137 : 137, targets, overridden);
    }
    return 0;
}
