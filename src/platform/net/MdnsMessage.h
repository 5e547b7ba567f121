#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// DNS messages as multicast DNS uses them (RFC 1035, RFC 6762/6763): the
// browse query the querier sends and the answers it reads. Answers come from
// the network, so the parser takes any bytes: every read is bounds-checked,
// compression pointers must point strictly backwards (so they cannot loop),
// names are limited to 255 bytes, and anything malformed (or a message of
// more than 64 records) makes the whole message unreadable.
namespace net::mdns {

enum RecordType : quint16 { A = 1, PTR = 12, TXT = 16, AAAA = 28, SRV = 33, ANY = 255 };

struct Record {
    QString name; // dotted, without the final dot; labels as UTF-8
    quint16 type = 0;
    quint16 recordClass = 0; // without the cache-flush bit
    quint32 ttl = 0;
    // By type: PTR and SRV target name; SRV fields; TXT strings; A / AAAA
    // address bytes.
    QString target = {};
    quint16 priority = 0, weight = 0, port = 0;
    QList<QByteArray> txt = {};
    QByteArray address = {};
};

struct Message {
    quint16 id = 0;
    bool isResponse = false;
    QList<Record> records; // answers, then authority, then additional
};

// A standard query (id 0) for one record type of each name, asking for a
// unicast answer when `unicastResponse`.
QByteArray query(const QList<QPair<QString, quint16>>& questions, bool unicastResponse);

// The message, or nothing when it is malformed.
std::optional<Message> parse(const QByteArray& packet);

// A response with `records` (for tests and tools; names uncompressed).
QByteArray response(const QList<Record>& records);

} // namespace net::mdns
