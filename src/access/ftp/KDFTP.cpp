#include "access/ftp/KDFTP.h"

#include "access/ftp/KNFTPCurl.h"
#include "model/LocalizedCompare.h"
#include "platform/foundation/Quitting.h"
#include "platform/ftp/ListingReader.h"
#include "platform/ftp/MacRoman.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> g_stallTimeout{30};
std::atomic<int> g_listTimeLimit{60};
std::atomic<qint64> g_listingByteLimit{0};
std::atomic<qint64> g_listingEntryLimit{0};

// libcurl keeps the time it is given on a clock of its own and may end the
// transfer a fraction of a millisecond early, before the deadline here has
// passed.
constexpr qint64 kDeadlineSlackMs = 5;

// Called by libcurl while it waits and whenever data comes (at least once a
// second) with the listing's cancel flag (or null): a non-zero answer ends
// the transfer and closes its connections. The application's quit cancels
// every listing.
int stopWhenCancelled(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const bool asked = cancelled && static_cast<const std::atomic<bool>*>(cancelled)->load();
    return asked || foundation::Quitting::isQuitting() ? 1 : 0;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// The entry of a parsed line.
KDACFTPEntryPtr entryOf(const ftp::ListingEntry& parsed)
{
    // An ASCII name reads the same in Mac Roman and in UTF-8.
    if (isAscii(parsed.name))
        return std::make_shared<KDACFTPEntry>(parsed.type, QString::fromLatin1(parsed.name), parsed.size, parsed.name);
    const QVariantMap dictionary{{KDFTP::resourceTypeKey(), parsed.type},
                                 {KDFTP::resourceNameKey(), ftp::macRomanDecode(parsed.name)},
                                 {KDFTP::resourceSizeKey(), parsed.size},
                                 {KDFTP::resourceRawNameKey(), parsed.name}};
    return KDACFTPEntry::entryWithDictionary(
        KDFTP::entryByReencodingNameInEntry(dictionary, QStringConverter::Utf8));
}

// The entries of a listing's complete lines, in their order, as its bytes
// arrive; names beginning with "." are left out.
class ListingReader {
public:
    explicit ListingReader(KDFTP::EntryArrived arrived = {})
        : m_lines([this, arrived = std::move(arrived)](ftp::ListingEntry&& parsed) {
            if (parsed.name.startsWith('.'))
                return;
            KDACFTPEntryPtr entry = entryOf(parsed);
            if (arrived)
                arrived(entry);
            m_entries.append(std::move(entry));
        })
    {
    }
    ListingReader(const ListingReader&) = delete; // the line reader's callback holds `this`
    ListingReader& operator=(const ListingReader&) = delete;

    // Reads the lines that `bytes`, the next part of the listing, completes;
    // false once a line cannot be part of a listing.
    bool add(QByteArrayView bytes) { return m_lines.add(bytes); }
    bool isReadable() const { return m_lines.isReadable(); }
    const QList<KDACFTPEntryPtr>& entries() const { return m_entries; }

private:
    QList<KDACFTPEntryPtr> m_entries;
    ftp::ListingReader m_lines;
};

// The listing as it arrives, given up once it passes either limit; its lines
// are read as they complete.
struct ListingBuffer {
    qint64 received = 0;
    qint64 lines = 0;
    qint64 byteLimit = 0;
    qint64 lineLimit = 0;
    bool overLimit = false;
    ListingReader* reader = nullptr;
};

size_t appendToBuffer(char* data, size_t size, size_t count, void* target)
{
    auto* buffer = static_cast<ListingBuffer*>(target);
    const qsizetype n = qsizetype(size * count);
    const QByteArrayView chunk(data, n);
    buffer->received += n;
    buffer->lines += chunk.count('\n');
    if (buffer->received > buffer->byteLimit || buffer->lines > buffer->lineLimit) {
        buffer->overLimit = true;
        return 0; // ends the transfer with a write error
    }
    buffer->reader->add(chunk);
    return size * count;
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

struct EasyHandle {
    CURL* easy = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(easy); }
};

// Milliseconds left before `deadline` for one transfer (at least 1).
long remainingMs(const QDeadlineTimer& deadline)
{
    return long(std::max<qint64>(1, deadline.remainingTime()));
}

// Whether `folder` (a folder address) + `rawName` + "/" can be entered.
bool entersAsFolder(CURL* easy, const QUrl& folder, const KNFTPCredentials& login, const QByteArray& rawName,
                    const QDeadlineTimer& deadline)
{
    if (rawName.contains('\r') || rawName.contains('\n') || rawName.contains('/'))
        return false;
    QUrl target = folder;
    target.setPath(folder.path(QUrl::FullyEncoded) + QString::fromLatin1(rawName.toPercentEncoding()) + u'/',
                   QUrl::TolerantMode);
    if (!knftp::isRequestable(target, false))
        return false;
    knftp::configure(easy, target, login, false);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remainingMs(deadline));
    return curl_easy_perform(easy) == CURLE_OK;
}

// Folders first, each part in the file browser's order of names; the
// collation keys are made once per name (as the lines arrive) and stay with
// the entries.
QList<KDACFTPEntryPtr> sorted(const QList<KDACFTPEntryPtr>& entries)
{
    std::vector<LocalizedSortKey> keys;
    keys.reserve(entries.size());
    for (const KDACFTPEntryPtr& entry : entries) {
        if (!entry->nameSortKey())
            entry->setNameSortKey(std::make_shared<const LocalizedSortKey>(entry->name()));
        keys.push_back(*entry->nameSortKey());
    }
    QList<KDACFTPEntryPtr> folders;
    QList<KDACFTPEntryPtr> others;
    for (qsizetype index : localizedStandardOrder(keys)) {
        const KDACFTPEntryPtr& entry = entries.at(index);
        (entry->type() == KDFTP::typeFolder ? folders : others).append(entry);
    }
    return folders + others;
}

} // namespace

QString KDFTP::resourceTypeKey() { return QStringLiteral("type"); }
QString KDFTP::resourceNameKey() { return QStringLiteral("name"); }
QString KDFTP::resourceSizeKey() { return QStringLiteral("size"); }
QString KDFTP::resourceRawNameKey() { return QStringLiteral("rawName"); }

int KDFTP::stallTimeout()
{
    return g_stallTimeout;
}

void KDFTP::setStallTimeout(int seconds)
{
    g_stallTimeout = qMax(1, seconds);
}

qint64 KDFTP::listingByteLimit()
{
    const qint64 limit = g_listingByteLimit;
    return limit > 0 ? limit : defaultListingByteLimit;
}

qint64 KDFTP::listingEntryLimit()
{
    const qint64 limit = g_listingEntryLimit;
    return limit > 0 ? limit : defaultListingEntryLimit;
}

void KDFTP::setListingLimits(qint64 bytes, qint64 entries)
{
    g_listingByteLimit = qMax<qint64>(0, bytes);
    g_listingEntryLimit = qMax<qint64>(0, entries);
}

int KDFTP::listTimeLimit()
{
    return g_listTimeLimit;
}

void KDFTP::setListTimeLimit(int seconds)
{
    g_listTimeLimit = qMax(1, seconds);
}

std::optional<QList<KDACFTPEntryPtr>> KDFTP::list(const QUrl& address, const KNFTPCredentials& login,
                                                  KNFTPError* error, const std::atomic<bool>* cancelled,
                                                  const EntryArrived& arrived)
{
    const QDeadlineTimer deadline(qint64(listTimeLimit()) * 1000);
    knftp::initCurl();
    if (!knftp::isRequestable(address, false) || !address.path().endsWith(u'/')) {
        if (error)
            *error = KNFTPError::transfer(KNFTPError::BadAddress, 0, QStringLiteral("not a folder address"));
        return std::nullopt;
    }
    if (cancelled && cancelled->load()) {
        if (error)
            *error = KNFTPError::transfer(KNFTPError::Cancelled, 0, QStringLiteral("cancelled"));
        return std::nullopt;
    }
    EasyHandle handle;
    if (!handle.easy) {
        if (error)
            *error = KNFTPError::transfer(KNFTPError::Connection, 0, QStringLiteral("no transfer handle"));
        return std::nullopt;
    }
    // The entries are read, and their collation keys made, while the rest of
    // the listing is still on its way.
    ListingReader reader([&arrived](const KDACFTPEntryPtr& entry) {
        entry->setNameSortKey(std::make_shared<const LocalizedSortKey>(entry->name()));
        if (arrived)
            arrived(entry);
    });
    ListingBuffer listing;
    listing.byteLimit = listingByteLimit();
    listing.lineLimit = listingEntryLimit();
    listing.reader = &reader;
    knftp::configure(handle.easy, address, login, false);
    curl_easy_setopt(handle.easy, CURLOPT_WRITEFUNCTION, &appendToBuffer);
    curl_easy_setopt(handle.easy, CURLOPT_WRITEDATA, &listing);
    const long stall = stallTimeout();
    curl_easy_setopt(handle.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.easy, CURLOPT_LOW_SPEED_TIME, stall);
    curl_easy_setopt(handle.easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
    // The settings below stay on the handle for the link probes too.
    curl_easy_setopt(handle.easy, CURLOPT_XFERINFOFUNCTION, &stopWhenCancelled);
    curl_easy_setopt(handle.easy, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancelled));
    curl_easy_setopt(handle.easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle.easy, CURLOPT_TIMEOUT_MS, remainingMs(deadline));
    const CURLcode result = curl_easy_perform(handle.easy);
    if (listing.overLimit) {
        qInfo().noquote() << "[KDFTP][List]" << knftp::safeAddress(address) << "given up: more than"
                          << listing.byteLimit << "bytes or" << listing.lineLimit << "entries";
        if (error)
            *error = KNFTPError{QStringLiteral("KDFTP"), KNFTPError::Unreadable, 0,
                                QStringLiteral("listing too long"), KNFTPError::SizeLimit};
        return std::nullopt;
    }
    if (result != CURLE_OK) {
        KNFTPError failure = knftp::errorFromResult(result, handle.easy);
        // The transfer's time-out is what was left of the listing's time: a
        // time-out once that has passed is the limit, not a stall.
        if (result == CURLE_OPERATION_TIMEDOUT && deadline.remainingTime() <= kDeadlineSlackMs)
            failure.limit = KNFTPError::TimeLimit;
        qInfo().noquote() << "[KDFTP][List]" << knftp::safeAddress(address) << "failed:" << failure.responseCode
                          << failure.message;
        if (error)
            *error = failure;
        return std::nullopt;
    }

    if (!reader.isReadable()) {
        if (error)
            *error = KNFTPError{QStringLiteral("KDFTP"), KNFTPError::Unreadable, 0, QStringLiteral("unreadable listing")};
        return std::nullopt;
    }
    const QList<KDACFTPEntryPtr>& entries = reader.entries();

    int probes = 0;
    for (const KDACFTPEntryPtr& entry : entries) {
        if (entry->type() != typeLink || probes >= maxLinksResolved)
            continue;
        ++probes;
        if ((cancelled && cancelled->load()) || deadline.hasExpired())
            break; // the rest stay links
        if (entersAsFolder(handle.easy, address, login, entry->rawName(), deadline))
            entry->setType(typeFolder);
    }
    return sorted(entries);
}

std::optional<QList<KDACFTPEntryPtr>> KDFTP::parseListData(const QByteArray& data, KNFTPError* error)
{
    ListingReader reader;
    if (!reader.add(data)) {
        if (error)
            *error = KNFTPError{QStringLiteral("KDFTP"), KNFTPError::Unreadable, 0, QStringLiteral("unreadable listing")};
        return std::nullopt;
    }
    return reader.entries();
}

QVariantMap KDFTP::entryByReencodingNameInEntry(const QVariantMap& entry, QStringConverter::Encoding encoding)
{
    bool ok = false;
    const QByteArray bytes = ftp::macRomanEncode(entry.value(resourceNameKey()).toString(), &ok);
    if (!ok)
        return entry;
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    const QString name = decoder.decode(bytes);
    if (decoder.hasError())
        return entry;
    QVariantMap copy = entry;
    copy.insert(resourceNameKey(), name);
    return copy;
}
