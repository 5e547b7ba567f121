/*
 * Reads duration, title, artist, album, track number and cover of an audio record. extractFromURL
 * turns the URL object into a reading bound to plain values, or asks it for an address, then runs
 * the blocking work on the global pool and answers on the main thread. SMB and streamed sources
 * feed the tag reader through callbacks, while local files and plain http are opened by address.
 * Successful readings end in fillData, which also writes an embedded picture to a file of its own.
 */
#include "player/music/KDMusicPlayerAudioInfoExtractor.h"

#include "access/ftp/KNFTPCredentials.h"
#include "access/ftp/KNFTPFile.h"
#include "access/ftp/KNFTPURL.h"
#include "access/local/KDiDocumentURL.h"
#include "access/local/KDLocalURL.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBSettings.h"
#include "access/smb/KNSMBURL.h"
#include "model/KDUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/library/TagReader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Observer = std::function<void(qint64)>;

// FFmpeg's whence for "how large is the input" (AVSEEK_SIZE).
constexpr int kSizeQuery = 0x10000;

QMutex& observerMutex()
{
    static QMutex mutex;
    return mutex;
}

Observer& observerSlot()
{
    static Observer observer;
    return observer;
}

// Hands out a copy so that the lock is not held while an observer runs. A reading keeps the
// observer it began with, even when another is set meanwhile.
Observer currentObserver()
{
    QMutexLocker lock(&observerMutex());
    return observerSlot();
}

// A tag's bytes as text; null when absent or not valid UTF-8.
QString utf8Tag(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return {};
    // Stateless makes a sequence cut off at the end an error instead of waiting for more input:
    // "Caf" followed by the lone byte C3 gives null, not a damaged title.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return {};
    return text.isNull() ? QString(u""_qs) : text;
}

// Counts what a custom input delivers and remembers whether the source
// failed: a reading whose source failed gives no result, even when FFmpeg
// made do with what it had.
struct InputState {
    Observer observer;
    qint64 total = 0;
    bool failed = false;

    // Passes a read's result on to the tag reader. The failure mark stays set even if later reads
    // succeed. A count of 0, the end of input, goes through without calling the observer, which
    // gets running totals: two reads of 4096 report 4096, then 8192.
    int delivered(qint64 count)
    {
        if (count < 0) {
            failed = true;
            return -1;
        }
        total += count;
        if (observer && count > 0)
            observer(total);
        return int(count);
    }
};

std::optional<KDMusicPlayerAudioInfo> finish(const std::optional<library::ContainerTags>& tags,
                                             const InputState& state)
{
    // Checked before fillData, so a reading that is thrown away leaves no cover file behind.
    if (!tags || state.failed)
        return std::nullopt;
    return KDMusicPlayerAudioInfoExtractor::fillData(*tags);
}

// A new cover file holding `bytes`, readable and writable by the owner only.
// The folder is made when the file cannot be created for want of it (once
// after each launch's clearing), not checked before every cover: a listing
// writes thousands of them from several threads at once.
bool writeCoverFile(const QString& folder, const QString& path, const QByteArray& bytes)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL makes the open fail if the name exists, even as a link, so an existing file is not
    // overwritten.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::open(encoded.constData(), kFlags, 0600);
    if (fd < 0 && errno == ENOENT && foundation::PrivateFiles::makeFolder(folder))
        fd = ::open(encoded.constData(), kFlags, 0600);
    if (fd < 0)
        return false;
    // The umask may have taken bits the owner needs.
    bool written = ::fchmod(fd, 0600) == 0;
    // A write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a count of 0 is a failure, since retrying it could loop
    // forever.
    for (qsizetype at = 0; written && at < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        at += written ? qsizetype(count) : 0;
    }
    // close comes first in the expression so that the descriptor is released even after a failed
    // write; its own result counts because a write error may surface only there.
    return ::close(fd) == 0 && written;
}

// Reports -1 before the source is opened, so even a reading that then fails to open is seen. Byte
// totals are above 0 and cannot be mistaken for it.
void announceStart(const Observer& observer)
{
    if (observer)
        observer(-1);
}

} // namespace

void KDMusicPlayerAudioInfoExtractor::setReadObserverForTesting(std::function<void(qint64 bytes)> observer)
{
    QMutexLocker lock(&observerMutex());
    observerSlot() = std::move(observer);
}

QString KDMusicPlayerAudioInfoExtractor::coversFolder()
{
    return KDUtils::cacheFile(QStringLiteral("Artwork"));
}

// Removes the folder itself, not just its contents, which is why writeCoverFile can find it gone
// and make it again. Cover paths handed out earlier lead nowhere afterwards.
void KDMusicPlayerAudioInfoExtractor::removeCoverFiles()
{
    QDir folder(coversFolder());
    if (folder.exists())
        folder.removeRecursively();
}

// Takes the first run of ASCII digits: "3/12" gives 3, "A07" gives 7, and text without digits
// gives 0. A minus sign is skipped like other text.
qint32 KDMusicPlayerAudioInfoExtractor::trackNumberFromTag(const QString& track)
{
    qsizetype i = 0;
    while (i < track.size() && !(track.at(i) >= u'0' && track.at(i) <= u'9'))
        ++i;
    qint64 number = 0;
    for (; i < track.size() && track.at(i) >= u'0' && track.at(i) <= u'9'; ++i) {
        number = number * 10 + (track.at(i).unicode() - u'0');
        // Capping inside the loop keeps the 64-bit value from overflowing on long digit runs:
        // "99999999999" returns 2147483647.
        if (number > std::numeric_limits<qint32>::max())
            return std::numeric_limits<qint32>::max();
    }
    return qint32(number);
}

KDMusicPlayerAudioInfo KDMusicPlayerAudioInfoExtractor::fillData(const library::ContainerTags& tags)
{
    KDMusicPlayerAudioInfo info;
    if (tags.durationMicroseconds) {
        // Division drops the fraction: 215900000 microseconds become 215 seconds. The clamp keeps
        // an extreme duration from wrapping in the narrower field.
        const qint64 seconds = *tags.durationMicroseconds / 1000000;
        info.duration = qint32(std::clamp<qint64>(seconds, std::numeric_limits<qint32>::min(),
                                                  std::numeric_limits<qint32>::max()));
    }
    info.name = utf8Tag(tags.title);
    info.artist = utf8Tag(tags.artist);
    info.album = utf8Tag(tags.album);
    const QString track = utf8Tag(tags.track);
    info.trackNumber = track.isNull() ? 0 : trackNumberFromTag(track);

    if (!tags.picture.isEmpty()) {
        const QString folder = coversFolder();
        // A fresh UUID for each call lets parallel readings write without agreeing on names;
        // tracks with the same picture get separate files.
        info.coverFile = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // A failed write is only logged, so the text tags and duration are still returned.
        if (!writeCoverFile(folder, info.coverFile, tags.picture))
            qDebug().noquote() << "[KDMusicPlayerAudioInfoExtractor] cover not written:" << info.coverFile;
    }
    return info;
}

// Blocks until the tags are read, so it belongs on a pool thread. The callbacks capture locals by
// reference, which holds because the reader uses them only during the readContainerTags call.
std::optional<KDMusicPlayerAudioInfo> KDMusicPlayerAudioInfoExtractor::extractSMB(const QString& address)
{
    if (address.isEmpty())
        return std::nullopt;
    const Observer observer = currentObserver();
    announceStart(observer);
    KNSMB& smb = KNSMB::shared();
    const int handle = smb.open(address.toUtf8().constData(), 0, 0);
    if (handle < 0)
        return std::nullopt;

    InputState state{observer};
    library::InputCallbacks input;
    input.read = [&](unsigned char* buffer, int size) {
        return state.delivered(smb.read(handle, buffer, quint64(size)));
    };
    input.seek = [&](qint64 offset, int whence) -> qint64 {
        // The size query and forced seeks are refused; the demuxer does
        // without them.
        if (whence > 2)
            return -1;
        return smb.seek(handle, offset, whence);
    };
    const std::optional<library::ContainerTags> tags = library::readContainerTags(input);
    // The handle is closed before finish, so it is not held open while a cover is being written.
    smb.close(handle);
    return finish(tags, state);
}

std::optional<KDMusicPlayerAudioInfo> KDMusicPlayerAudioInfoExtractor::extractFTP(const QString& address,
                                                                                  const QString& token)
{
    return extractFTP(address, token, KNFTPCredentials{});
}

std::optional<KDMusicPlayerAudioInfo> KDMusicPlayerAudioInfoExtractor::extractFTP(const QString& address,
                                                                                  const QString& token,
                                                                                  const KNFTPCredentials& login)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Despite the name, http and https addresses are accepted too; extractFromURL relies on this
    // for addresses that carry a token.
    if (address.isEmpty() || !url.isValid()
        || (scheme != u"ftp"_qs && scheme != u"http"_qs && scheme != u"https"_qs))
        return std::nullopt;
    const Observer observer = currentObserver();
    announceStart(observer);
    KNFTPFile::Options options;
    options.login = login;
    KNFTPFile file(url, token, options);

    InputState state{observer};
    library::InputCallbacks input;
    input.read = [&](unsigned char* buffer, int size) {
        // A count of 0 can mean the end or a failure, and only error() tells them apart. Reporting
        // the failure as -1 marks the state, so a broken-off download is not taken for a complete,
        // shorter file.
        const qint64 count = file.read(reinterpret_cast<char*>(buffer), size);
        if (count == 0 && file.error().isError())
            return state.delivered(-1);
        return state.delivered(count);
    };
    // Never a seek: only the size, when the server told it, so that a
    // duration can be worked out from it.
    input.seekable = false;
    input.seek = [&](qint64, int whence) -> qint64 {
        if (whence != kSizeQuery)
            return -1;
        // An unknown or zero size is answered with -1, so the demuxer does not calculate with a
        // length of 0.
        const qint64 size = file.expectedSize();
        return size > 0 ? size : -1;
    };
    const std::optional<library::ContainerTags> tags = library::readContainerTags(input);
    file.close();
    return finish(tags, state);
}

std::optional<KDMusicPlayerAudioInfo> KDMusicPlayerAudioInfoExtractor::extractFile(const QString& pathOrAddress)
{
    // address stays empty for input that fits no branch, such as a relative path or an https
    // address, and the method then gives no result. The whitelist names the protocols the reader
    // may open for this input.
    QString address;
    QString whitelist;
    if (pathOrAddress.startsWith(u'/')) {
        // "file:" keeps a name holding ":" from being taken for a protocol.
        address = u"file:"_qs + pathOrAddress;
        whitelist = u"file"_qs;
    } else {
        const QUrl url(pathOrAddress, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile()) {
            address = u"file:"_qs + url.toLocalFile();
            whitelist = u"file"_qs;
        } else if (url.isValid() && url.scheme().compare(u"http"_qs, Qt::CaseInsensitive) == 0 && !url.host().isEmpty()) {
            address = url.toString(QUrl::FullyEncoded);
            // FFmpeg's http runs over its tcp protocol, so both must be listed for the connection
            // to open.
            whitelist = u"http,tcp"_qs;
        }
    }
    if (address.isEmpty())
        return std::nullopt;
    // Only the start is announced here: the library does its own input, so no byte counts pass
    // through this code.
    announceStart(currentObserver());
    const std::optional<library::ContainerTags> tags = library::readContainerTags(address, whitelist);
    if (!tags)
        return std::nullopt;
    return fillData(*tags);
}

// Returns a function that can run on any pool thread, or null for a kind of URL that has to
// produce its address first. The caller must be on the main thread because of the lookups below.
KDMusicPlayerAudioInfoExtractor::Reading KDMusicPlayerAudioInfoExtractor::readingForURL(const KNURLPtr& url)
{
    if (!url)
        return nullptr;
    // The log-on is looked up here, on the main thread, where the servers
    // store and the keychain layer live.
    if (auto smbURL = std::dynamic_pointer_cast<KNSMBURL>(url)) {
        // A log-on carried by the URL object itself wins over the one looked up for its address.
        const KNSMBCredentials login =
            smbURL->hasLogin() ? smbURL->login() : KNSMBCredentials::forAddress(smbURL->url());
        const QString address = login.accessAddress(smbURL->url()).toString(QUrl::FullyEncoded);
        KNSMBSettings::shared(); // made here: it reads the user defaults
        // Only the finished address is captured, so the worker does not touch the URL object.
        return [address] { return extractSMB(address); };
    }
    if (auto ftpURL = std::dynamic_pointer_cast<KNFTPURL>(url)) {
        // A known server is looked up by its ID; the address serves only when there is none.
        const KNFTPCredentials login = ftpURL->serverID().isEmpty() ? KNFTPCredentials::forAddress(ftpURL->url())
                                                                    : KNFTPCredentials::forServer(ftpURL->serverID());
        const QString address = ftpURL->url().toString(QUrl::FullyEncoded);
        return [address, login] { return extractFTP(address, QString(), login); };
    }
    if (auto localURL = std::dynamic_pointer_cast<KDLocalURL>(url)) {
        const QString path = localURL->url().toLocalFile();
        return [path] { return extractFile(path); };
    }
    return nullptr;
}

void KDMusicPlayerAudioInfoExtractor::extractFromURL(const KNURLPtr& url, Completion completion)
{
    // Every outcome, a null url included, goes through this one path to the main thread. It moves
    // the completion out when called, so it can deliver only once.
    auto deliver = [completion = std::move(completion)](std::optional<KDMusicPlayerAudioInfo> info) mutable {
        foundation::Dispatch::mainAsync([completion = std::move(completion), info = std::move(info)] {
            if (completion)
                completion(info);
        });
    };
    if (!url) {
        deliver(std::nullopt);
        return;
    }
    if (Reading reading = readingForURL(url)) {
        foundation::Dispatch::globalAsync(
            [reading = std::move(reading), deliver = std::move(deliver)]() mutable { deliver(reading()); });
        return;
    }

    const bool picked = std::dynamic_pointer_cast<KDiDocumentURL>(url) != nullptr;
    // The worker and the early failure exit below both need deliver, but just one of them runs.
    // Sharing a single object avoids copies that would each hold the completion.
    auto shared = std::make_shared<decltype(deliver)>(std::move(deliver));
    url->generateURLWithCompletion([picked, shared](const QUrl& address, const QString& token) {
        if (address.isEmpty() || !address.isValid()) {
            (*shared)(std::nullopt);
            return;
        }
        // Plain http without a token goes to extractFile, with one to extractFTP. The test is
        // isNull, so an empty but non-null token still counts as present. A picked address that is
        // not a local file is streamed whatever its scheme, and extractFTP refuses schemes other
        // than ftp, http and https.
        const QString scheme = address.scheme().toLower();
        // A picked file is on this computer and is opened as a file; https
        // and token-bearing addresses are streamed, so the token reaches
        // only the reader that checks where it goes.
        const bool streamed = !(picked && address.isLocalFile())
                              && (picked || scheme == u"https"_qs || !token.isNull());
        const QString text = address.toString(QUrl::FullyEncoded);
        foundation::Dispatch::globalAsync([streamed, text, token, shared] {
            (*shared)(streamed ? extractFTP(text, token) : extractFile(text));
        });
    });
}
