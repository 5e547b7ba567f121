// What a Cast receiver sends a session on the receiver namespace
// (RECEIVER_STATUS, LAUNCH_ERROR, INVALID_REQUEST): the byte stream of Cast
// frames (split at an input-chosen point, as TCP may split it) and the input
// itself as JSON, each read as a session with and without a session id does.
#include "platform/cast/CastMessage.h"
#include "platform/cast/CastSession.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void read(const QJsonObject& payload)
{
    for (const QString& session : {QString(), QStringLiteral("a1b2c3d4-0000-4000-8000-000000000001")}) {
        const cast::ReceiverAnswer answer =
            cast::readReceiverAnswer(payload, QStringLiteral("CC1AD845"), session);
        // Only a status lists applications, and ours is one that is listed.
        if (answer.kind != cast::ReceiverAnswer::Kind::Status && (answer.found || answer.volume))
            std::abort();
        if (answer.ours && !answer.found)
            std::abort();
        if (!answer.found && (!answer.sessionId.isEmpty() || !answer.transportId.isEmpty()))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = size > 0 ? qsizetype(data[0]) % (bytes.size() + 1) : 0;
    cast::wire::FrameReader reader;
    QList<cast::wire::CastMessage> messages = reader.feed(bytes.left(split));
    messages += reader.feed(bytes.mid(split));
    for (const auto& message : messages) {
        const QJsonDocument document = QJsonDocument::fromJson(message.payloadUtf8);
        if (document.isObject())
            read(document.object());
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject())
        read(document.object());
    return 0;
}
