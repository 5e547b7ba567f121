#pragma once

#include "access/smb/KNSMBCredentials.h"
#include "platform/net/URLProtocol.h"

#include <memory>

// Loads smb addresses for the downloads: a thread of its own reads the file
// through KNSMBMediaReader in 1 MiB reads, each straight into a buffer that
// is used again once the client has written it out (net::PieceBuffers), and
// hands each chunk to the client as soon as it is read (the client's own
// thread takes it from there), so nothing is copied to a temporary file and
// nothing waits on a timer. The file is read on its own connection only,
// never ahead on others. The response carries the file's size; a read error,
// or an end before that size, fails the load. While the client is paused no more is read. The
// background keep-alive is held from the start until 5 s after the end.
class KNSMBStreamURLProtocol : public net::URLProtocol {
public:
    static constexpr int kKeepAliveAfterEndMs = 5000;

    KNSMBStreamURLProtocol(const QNetworkRequest& request, net::URLProtocolClient* client);
    ~KNSMBStreamURLProtocol() override;

    // The class to give to the downloads' sessions; the same object on every call.
    static net::URLProtocolClassPtr protocolClass();

    static bool canInitWithRequest(const QNetworkRequest& request); // scheme exactly "smb"
    static QNetworkRequest canonicalRequestForRequest(const QNetworkRequest& request);

    void startLoading() override; // main thread
    void stopLoading() override;  // any thread

    struct Shared;

private:
    void run(const QUrl& address, const KNSMBCredentials& login);

    std::shared_ptr<Shared> m_shared;
};
