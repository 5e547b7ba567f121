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
