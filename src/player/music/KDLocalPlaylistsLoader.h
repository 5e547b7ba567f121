#pragma once

#include "access/local/KDFileMonitor.h"
#include "browser/KDPlainLoader.h"

#include <QStringList>

#include <memory>

// The rows of the playlists list: one per playlist of
// KDMusicPlayerPlaylists::availablePlaylists(), in its order, playing with
// KDPlayPlaylistCommand and offering KDDeleteLocalPlaylistCommand. Each row's
// record has the file name, type 200 and location 100. The loader watches the Documents folder from its first start and hands the list
// a fresh loader on every change there. Main thread only.
class KDLocalPlaylistsLoader : public KDPlainLoader, public KDFileMonitorDelegate {
public:
    KDLocalPlaylistsLoader();
    ~KDLocalPlaylistsLoader() override; // stops the monitor

    void start() override;
    // Creates the Documents monitor once, with this loader as its delegate.
    void startMonitoring();
    void fileMonitorDidSeeChange(KDFileMonitor* monitor) override;

    std::shared_ptr<KDFileMonitor> fileMonitor() const { return m_fileMonitor; }
    void setFileMonitor(std::shared_ptr<KDFileMonitor> monitor) { m_fileMonitor = std::move(monitor); }

private:
    std::shared_ptr<KDFileMonitor> m_fileMonitor;
};
