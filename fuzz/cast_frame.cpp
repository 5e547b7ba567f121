// What a Cast receiver and the network send the sender: the byte stream of
// Cast frames (split at an input-chosen point, as TCP may split it), the
// JSON of each message as the media client reads it, and multicast DNS
// answers turned into Cast devices (TXT records of any shape).
#include "platform/cast/CastDevice.h"
#include "platform/cast/CastMessage.h"
#include "platform/cast/RemoteMediaClient.h"
#include "platform/net/MdnsBrowser.h"
#include "platform/net/MdnsMessage.h"

#include <QHostAddress>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = size > 0 ? qsizetype(data[0]) % (bytes.size() + 1) : 0;
    cast::wire::FrameReader reader;
    QList<cast::wire::CastMessage> messages = reader.feed(bytes.left(split));
    messages += reader.feed(bytes.mid(split));
    cast::RemoteMediaClient client(nullptr, QStringLiteral("web-1"));
    for (const auto& message : messages) {
        const QJsonDocument document = QJsonDocument::fromJson(message.payloadUtf8);
        if (document.isObject())
            client.handle(document.object());
    }
    (void)client.approximateStreamPosition();

    if (const auto answer = net::mdns::parse(bytes)) {
        net::MdnsService service;
        service.instance = QStringLiteral("x._googlecast._tcp.local");
        service.port = 8009;
        service.addresses.append(QHostAddress(QStringLiteral("127.0.0.1")));
        for (const auto& record : answer->records)
            service.txt += record.txt;
        (void)cast::Device::fromService(service);
    }
    return 0;
}
