#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The two NetBIOS name service packets the name lookup uses (RFC 1002): the
// name query it sends and the positive answer it reads. The reply comes from
// the network, so the parser takes any bytes and never reads past them.
namespace smb::netbios {

// The 16-byte NetBIOS name of `host` for the file-server type (0x20): the
// host's bytes upper-cased and padded with spaces to 15. Empty when the
// host cannot be a NetBIOS name (empty, longer than 15 bytes, or holding a
// dot, a colon, a control character or a character outside ASCII).
QByteArray netbiosName(const QString& host);

// A name query for the NB record of `name` (16 bytes), recursion desired,
// broadcast flag as given.
QByteArray nameQuery(quint16 transactionId, const QByteArray& name, bool broadcast);

// The first IPv4 address (host byte order) of a positive name query response
// to the query with `transactionId` for `name`; nothing for anything else
// (another transaction, a negative answer, another name or type, a truncated
// or malformed packet).
std::optional<quint32> parseNameQueryResponse(const QByteArray& packet, quint16 transactionId, const QByteArray& name);

} // namespace smb::netbios
