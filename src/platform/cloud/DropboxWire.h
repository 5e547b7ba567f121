#pragma once

// The Dropbox API's JSON answers, read apart from the network code.

#include <QByteArray>
#include <QCborArray>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

namespace cloud {

struct DropboxEntry {
    enum class Kind { Folder, File, Other };
    Kind kind = Kind::Other;
    QString name;
    QString pathLower;
    QString pathDisplay;
    qint64 size = 0;
};

struct DropboxPage {
    QList<DropboxEntry> entries;
    QString cursor;
    bool hasMore = false;
};

struct DropboxAccount {
    QString accountId;
    QString displayName;
    QString email;
};

// list_folder and list_folder/continue; nothing when the answer is not a page.
std::optional<DropboxPage> parseDropboxPage(const QByteArray& json);

// The same page read in two steps, so that a listing can ask for the next
// page before it reads this one's entries: read() checks the page's form (as
// parseDropboxPage) and gives its cursor; entries() reads the entries. Parts
// of one page may be read on several threads at once.
class DropboxPageReader {
public:
    static std::optional<DropboxPageReader> read(const QByteArray& json);
    // The page's cursor and has_more found by a scan of its text that makes
    // no document, so that the next page can be asked for before this one is
    // parsed (some milliseconds for thousands of entries); parse() reads the
    // rest later. Nothing when the scan cannot be sure of them (escaped or
    // repeated members, for one): read() then.
    static std::optional<DropboxPageReader> readHead(const QByteArray& json);
    // Reads the entries of a page from readHead(); false when its text is not
    // a page after all. Once, before any entries() and on one thread; a page
    // from read() is read already.
    bool parse();
    const QString& cursor() const { return m_cursor; }
    bool hasMore() const { return m_hasMore; }
    QList<DropboxEntry> entries() const { return entries(0, size()); }
    qsizetype size() const { return m_entries.size(); }
    // The `count` entries from `from` on (fewer at the end of the page).
    QList<DropboxEntry> entries(qsizetype from, qsizetype count) const;

private:
    QCborArray m_entries;
    QByteArray m_unparsed; // the text of a page from readHead() until parse()
    QString m_cursor;
    bool m_hasMore = false;
};
// users/get_current_account; nothing without an account id.
std::optional<DropboxAccount> parseDropboxAccount(const QByteArray& json);
// files/get_temporary_link: the "link" text, null when absent.
QString parseDropboxTemporaryLink(const QByteArray& json);
// The "error_summary" of an endpoint error (409) or an auth error (401).
QString parseDropboxErrorSummary(const QByteArray& json);

} // namespace cloud
