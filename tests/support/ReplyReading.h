#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QTest>

namespace testsupport {

// Takes `reply`'s bytes into `body` as they arrive, until the reply has
// finished and nothing is left; false when `timeoutMs` passed first.
inline bool readReplyToEnd(QNetworkReply& reply, QByteArray& body, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            body += reply.readAll();
            return reply.isFinished() && reply.bytesAvailable() == 0;
        },
        timeoutMs);
}

} // namespace testsupport
