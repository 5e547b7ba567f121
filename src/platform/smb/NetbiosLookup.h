#pragma once

#include <QString>

namespace smb {

// Resolves a NetBIOS name of a file server (type 0x20) by one RFC 1002 name
// query over UDP port 137, broadcast on the local network, with a short time
// limit (netbiosTimeLimitMs). Gives the dotted IPv4 address, or `host`
// unchanged when nothing answered. Hosts that cannot be NetBIOS names send
// nothing: dotted IPv4 addresses, IPv6 literals, names with a dot, and names
// longer than 15 bytes. Nothing is cached. Blocks its caller; any thread.
//
// VANTROC_NETBIOS_DESTINATION ("127.0.0.1", "169.254.255.255:137": a full
// dotted-quad IPv4 address, never a name) sends the query there instead of
// the broadcast address, so that test runs never reach the real network; set
// to something that cannot be read, it sends nothing at all.
QString netbiosLookup(const QString& host);

constexpr int netbiosTimeLimitMs = 1000;

} // namespace smb
