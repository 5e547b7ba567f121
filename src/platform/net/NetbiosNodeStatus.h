#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The NetBIOS node status exchange (RFC 1002, NBSTAT) that names a host
// found by a wildcard name query: the request and the host's name table in
// the response. The response comes from the network, so the parser takes any
// bytes and never reads past them.
namespace net::netbios {

struct NameEntry {
    QString name;      // the 15 name bytes, trailing blanks removed
    quint8 suffix = 0; // the 16th byte: 0x00 workstation, 0x20 file server...
    bool group = false;
};

// A node status request for the wildcard name "*".
QByteArray nodeStatusRequest(quint16 transactionId);

// The name table of a positive node status response to `transactionId`;
// nothing for anything else or a malformed packet.
std::optional<QList<NameEntry>> parseNodeStatusResponse(const QByteArray& packet, quint16 transactionId);

// The host's file-server name: its first unique name with suffix 0x20, else
// its first unique name with suffix 0x00; empty when it has neither.
QString serverName(const QList<NameEntry>& names);

} // namespace net::netbios
