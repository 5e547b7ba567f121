#pragma once

#include "model/KNURL.h"

#include <QString>

#include <functional>
#include <optional>

struct KNFTPCredentials;

namespace library {
struct ContainerTags;
}

// What one reading of a music file gives.
struct KDMusicPlayerAudioInfo {
    qint32 duration = 0;    // whole seconds, toward zero; 0 when the container tells none
    qint32 trackNumber = 0; // 0 when absent
    // Each null when the file has no such tag or its bytes are not UTF-8.
    QString name;
    QString artist;
    QString album;
    // The file holding the embedded cover picture; null when there is none.
    // The path is given even when writing the file failed.
    QString coverFile;
};

// Reads title, artist, album, track number, duration and the embedded cover
// of a music file from any source with FFmpeg: SMB files through seeking
// callbacks over KNSMB, FTP files and https (or token-bearing) addresses
// through a front-to-back KNFTPFile reader, Documents files and plain http
// addresses by letting FFmpeg open them itself with only the protocols of
// their kind allowed ("file", or "http,tcp"). Other addresses are not read.
//
// Cover pictures go to a new file of their own under coversFolder(); the
// record that takes the path deletes the file when it goes away, and the
// folder is emptied at every launch.
//
// No state; each reading has its own buffer, handle and contexts and leaves
// nothing open behind it. The extract* functions block their (non-main)
// thread; a server that stops answering ends the reading through the SMB and
// FTP readers' time limits, without a result.
class KDMusicPlayerAudioInfoExtractor {
public:
    using Completion = std::function<void(const std::optional<KDMusicPlayerAudioInfo>& info)>;

    // Main thread: the URL object's log-on is taken here, the reading runs on
    // the global pool, and `completion` runs on the main queue with the result
    // or none (also for a null `url`).
    static void extractFromURL(const KNURLPtr& url, Completion completion);

    // A reading that blocks its (non-main) thread and gives the result.
    using Reading = std::function<std::optional<KDMusicPlayerAudioInfo>()>;
    // Main thread: the reading of an SMB, FTP or Documents URL object, its
    // log-on taken here, to run on any thread later; empty for a null `url`
    // and for the objects whose address is made asynchronously first (only
    // extractFromURL reads those).
    static Reading readingForURL(const KNURLPtr& url);

    // `address` is what KNSMB opens (its user information, when any, is the
    // log-on; never logged).
    static std::optional<KDMusicPlayerAudioInfo> extractSMB(const QString& address);
    // ftp, http or https, read front to back; `token` (null: none) goes to
    // http(s) only, `login` to ftp only.
    static std::optional<KDMusicPlayerAudioInfo> extractFTP(const QString& address, const QString& token);
    static std::optional<KDMusicPlayerAudioInfo> extractFTP(const QString& address, const QString& token,
                                                            const KNFTPCredentials& login);
    // An absolute file path, a file: address or an http address; anything
    // else gives none.
    static std::optional<KDMusicPlayerAudioInfo> extractFile(const QString& pathOrAddress);

    // The reading's result from the container's tags; writes the cover file.
    static KDMusicPlayerAudioInfo fillData(const library::ContainerTags& tags);

    // The number at the start of a "track" tag, from its first decimal digit
    // on ("05/10" → 5, "Track 7" → 7, no digit → 0; saturates at the largest
    // 32-bit value).
    static qint32 trackNumberFromTag(const QString& track);

    // Library/Caches/Artwork, where cover files are written.
    static QString coversFolder();
    // Removes every cover file (at launch, before any record holds one).
    static void removeCoverFiles();

    // Tests: called on the reading thread when a reading starts (bytes -1)
    // and after every block a custom input delivers (the running total).
    static void setReadObserverForTesting(std::function<void(qint64 bytes)> observer);

    KDMusicPlayerAudioInfoExtractor() = delete;
};
