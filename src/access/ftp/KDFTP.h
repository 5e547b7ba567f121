#pragma once
#include "access/ftp/KDACFTPEntry.h"
#include "access/ftp/KNFTPCredentials.h"
#include "access/ftp/KNFTPError.h"

#include <QByteArray>
#include <QList>
#include <QStringConverter>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

// Fetching and reading one FTP folder listing. Class operations only.
class KDFTP {
public:
    static constexpr qint32 typeFolder = 4;
    static constexpr qint32 typeFile = 8;
    static constexpr qint32 typeLink = 10;

    // Keys of a parsed-entry dictionary.
    static QString resourceTypeKey();    // "type", integer
    static QString resourceNameKey();    // "name", text
    static QString resourceSizeKey();    // "size", 64-bit integer
    static QString resourceRawNameKey(); // "rawName", the name's bytes

    // Fetches the listing of the folder `address` (an ftp address ending in
    // "/") logged in as `login`, parses it and sorts it with compare().
    // Symbolic links that lead to a folder are listed as folders. Blocks the
    // calling thread until the listing has arrived, failed, grown past the
    // listing limits, the server sent nothing for stallTimeout() seconds, the
    // whole listing (links included) took listTimeLimit() seconds (code
    // TimedOut, limit TimeLimit), or `cancelled` (may be null) became true (code Cancelled,
    // noticed within a second); never call it on the main thread. Every
    // connection it opened is closed when it returns. On failure returns
    // nothing and fills *error (when given): the transfer's failure (domain
    // "KDFTPTransfer"), or the parser's (domain "KDFTP", code 0). An empty
    // answer lists an empty folder.
    //
    // The lines are read as they arrive: `arrived` (may be empty) is called on
    // the calling thread with each entry as soon as its line is read, with its
    // collation key made, while the rest of the listing is still coming (so a
    // caller can prepare what it makes of the entries in the meantime). The
    // entries it is given are the ones returned; a link's type may still
    // change to folder afterwards. It is also called for entries of a
    // listing that fails later.
    using EntryArrived = std::function<void(const KDACFTPEntryPtr&)>;
    static std::optional<QList<KDACFTPEntryPtr>> list(const QUrl& address, const KNFTPCredentials& login,
                                                      KNFTPError* error = nullptr,
                                                      const std::atomic<bool>* cancelled = nullptr,
                                                      const EntryArrived& arrived = {});

    // Entries of a raw listing in its order, without names beginning with ".";
    // a line cut off at the end of the data ends the list. Nothing (and
    // *error set) when the data cannot be a listing.
    static std::optional<QList<KDACFTPEntryPtr>> parseListData(const QByteArray& data, KNFTPError* error = nullptr);

    // The entry with its name, read as Mac OS Roman by the parser, read again
    // in `encoding` (UTF-8) from the same bytes; unchanged when the name does
    // not survive either step.
    static QVariantMap entryByReencodingNameInEntry(const QVariantMap& entry, QStringConverter::Encoding encoding);

    // Seconds without any byte from the server after which a listing fails.
    static int stallTimeout();
    static void setStallTimeout(int seconds);
    // Seconds a whole listing may take at most, however steadily the server
    // sends (60 unless set).
    static int listTimeLimit();
    static void setListTimeLimit(int seconds);

    // A listing longer than this many bytes, or of more lines than this many
    // entries, is given up as soon as it grows past the limit and fails like
    // an unreadable one (domain "KDFTP", code 0, limit SizeLimit): a server
    // that never ends its listing cannot fill the memory. Only the line still
    // arriving is kept of the listing's bytes; its entries take a few hundred
    // bytes each (and the list rows made of them about 2 KiB each), so it is
    // the entry limit that bounds what a listing can take.
    static constexpr qint64 defaultListingByteLimit = 64 * 1024 * 1024;
    static constexpr qint64 defaultListingEntryLimit = 200000;
    static qint64 listingByteLimit();
    static qint64 listingEntryLimit();
    // Tests: other limits (0: the defaults).
    static void setListingLimits(qint64 bytes, qint64 entries);

    // How many symbolic links of one listing are looked into at most (one
    // folder change each); the others stay links.
    static constexpr int maxLinksResolved = 64;

    KDFTP() = delete;
};
