// The header lines of a download's answers, each line of the input as
// libcurl hands one over (interim answers, challenges and the final answer
// one after another): no line is taken once the transfer's header budget is
// spent, which happens at its bounds and never before; the answer is
// complete only after an empty line that ends a final block, whose status
// it keeps; its fields have distinct names; a length is -1 or a number the
// answer's fields gave.
#include "platform/net/HTTPAnswerHeaders.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    net::HTTPAnswerHeaders headers(QUrl(QStringLiteral("https://cdn.example/film.mkv")));
    int lines = 0;
    qsizetype lineBytes = 0;
    for (const QByteArray& piece : bytes.split('\n')) {
        const QByteArray line = piece + '\n';
        const bool wasSpent = headers.budgetSpent();
        const bool taken = headers.take(line);
        ++lines;
        lineBytes += line.size();
        const bool past = lines > curlhttp::HeaderBudget::kMaxLines || lineBytes > curlhttp::HeaderBudget::kMaxBytes;
        check(taken == !past && headers.budgetSpent() == past);
        check(!wasSpent || !taken);
        if (taken && line.trimmed().isEmpty() && headers.response().statusCode >= 200)
            check(headers.complete());
    }
    const net::URLResponse& response = headers.response();
    check(!headers.complete() || response.statusCode >= 200);
    QSet<QByteArray> names;
    for (const auto& [name, value] : response.headers) {
        check(!name.isEmpty() && !names.contains(name.toLower()));
        names.insert(name.toLower());
    }
    check(response.expectedContentLength >= -1);
    return 0;
}
