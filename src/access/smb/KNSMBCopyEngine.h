#pragma once

#include "access/smb/KNSMBFileDownloader.h"

#include <memory>

// The fetcher's engine: copies an smb file into the fetcher's file through
// the same reader the media engine plays from (KNSMBMediaReader over KNSMB),
// in 1 MiB reads on a thread of its own. Reports Playing once the file is
// open on the server and the local file is made, Ended when every byte of the
// file's size has been written, Error otherwise: a file that cannot be
// opened, a read or write that fails, or a copy that ends before the file's
// size (the half-written file is then removed). Reports reach the handler on
// the main thread, never after stop() or the engine's end. Main thread.
class KNSMBCopyEngine : public KNSMBFileDownloaderEngine {
public:
    KNSMBCopyEngine();
    ~KNSMBCopyEngine() override;

    void play(const QUrl& url, const QString& filePath, StateHandler stateChanged) override;
    void stop() override;

    // For KNSMBFileDownloader::setEngineFactory.
    static KNSMBFileDownloader::EngineFactory factory();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
