#pragma once
// What our http(s) transfers through libcurl share: the library's set-up and
// the options every such transfer takes.
#include <curl/curl.h>

#include <QByteArray>
#include <QString>

#include <mutex>

namespace curlhttp {

// libcurl's global set-up, once per process (any thread).
void initOnce();

// http and https only, and redirects (where they are followed) from https to
// https only; no signals; 20 s to connect; `caFile`, when not empty, a PEM
// file of the authorities trusted in place of the system's.
void setBasics(CURL* easy, bool secure, const QByteArray& caFile);

// The header lines a server may send in answer to one of our transfers. Every
// line libcurl hands to the header callback in one transfer counts: status
// lines, header lines and the empty lines that end each block, of interim
// answers, challenges and the answers of redirects libcurl follows alike.
// Past kMaxLines lines or kMaxBytes bytes the budget is spent: the callback
// refuses the line, which ends the transfer, and the failure's reason is
// reason(). (libcurl's own bound, 300 KiB, comes far later, and a server
// sending one short line after another keeps a transfer busy up to it.)
class HeaderBudget {
public:
    static constexpr int kMaxLines = 1000;
    static constexpr qsizetype kMaxBytes = 128 * 1024;

    // Counts a line of `size` bytes: false when it goes past the bound, and
    // for every line after.
    bool take(size_t size)
    {
        if (!m_spent) {
            ++m_lines;
            m_bytes += qsizetype(size);
            m_spent = m_lines > kMaxLines || m_bytes > kMaxBytes;
        }
        return !m_spent;
    }
    bool spent() const { return m_spent; }
    void reset() { *this = HeaderBudget(); }

    // Why a transfer whose budget was spent failed, in words for the user.
    static QString reason();

private:
    int m_lines = 0;
    qsizetype m_bytes = 0;
    bool m_spent = false;
};

// Tests: a PEM file of authorities to trust in place of the system's, as
// libcurl does not read Qt's TLS configuration. Read and set from any thread.
class CaFileSetting {
public:
    void set(const QString& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path.toLocal8Bit();
    }
    QByteArray get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_path;
    }

private:
    mutable std::mutex m_mutex;
    QByteArray m_path;
};

} // namespace curlhttp
