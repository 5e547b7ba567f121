#pragma once

#include "platform/curl/CurlHttp.h"
#include "platform/net/URLProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

namespace net {

// The answer of a download's http(s) transfer, from its header lines as
// libcurl hands them over one at a time. A status line begins a new block;
// only the last complete block of a final answer (200 and up) is the answer,
// as one before it may be a challenge libcurl answered, and interim blocks
// (1xx) never are. A field given more than once is one value, as Qt gives it:
// cookies a line each, other fields a list joined by ", ". Each line is
// handled once, whatever came before it. Lines count against the transfer's
// header budget (curlhttp::HeaderBudget): once it is spent, no line is taken
// and the transfer is to end.
class HTTPAnswerHeaders {
public:
    explicit HTTPAnswerHeaders(const QUrl& url);

    // Takes one line, with or without its line end; false when the budget is
    // spent (the line is not taken).
    bool take(QByteArrayView line);

    // A final answer's block has ended: response() is the answer.
    bool complete() const { return m_complete; }
    // The block read last, complete or not (a transfer may end without one).
    const URLResponse& response() const { return m_response; }
    bool budgetSpent() const { return m_budget.spent(); }

private:
    void beginBlock(QByteArrayView statusLine);

    QUrl m_url;
    curlhttp::HeaderBudget m_budget;
    URLResponse m_response;
    QHash<QByteArray, qsizetype> m_fieldIndex; // lower-case name -> its place in m_response.headers
    bool m_complete = false;
    bool m_chunked = false;
};

} // namespace net
