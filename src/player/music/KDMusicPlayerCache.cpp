#include "player/music/KDMusicPlayerCache.h"

#include "model/KDMediaInfo.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FailedSaves.h"
#include "platform/foundation/FileWriteQueue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/SetAsideFiles.h"
#include "platform/foundation/SqliteStatement.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

namespace {

const char kTag[] = "[KDMusicPlayerCache]";

std::unique_ptr<KDMusicPlayerCache>& sharedCache()
{
    static std::unique_ptr<KDMusicPlayerCache> cache;
    return cache;
}

// One save as the worker writes it: bytes and numbers only.
struct Row {
    QByteArray items;
    QString indexes;
    qint64 current = 0;
    qint64 startTime = 0;
    qint64 duration = 0;
};

// The stored order as positions; nullopt when the text is not a JSON array of
// integers.
std::optional<QList<qint64>> parseIndexes(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<qint64> positions;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble())))
            return std::nullopt;
        positions << qint64(v.toDouble());
    }
    return positions;
}

// A store whose queue cannot be read is copied aside and the user told once
// (an earlier start's copy of the same file is not made or told again).
void keepDamagedCopy(const QString& why)
{
    foundation::SetAsideFiles::keepCopy(KDMusicPlayerCache::storePath(), foundation::localized("music queue"), why);
}

// After a statement of the load failed: a file that is not a database, a
// damaged one or one whose table is of another form is damaged; an error of
// the moment (locked, out of memory, the disk) is not.
void keepDamagedStore(sqlite3* db)
{
    switch (sqlite3_errcode(db)) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR:
        keepDamagedCopy(QString::fromUtf8(sqlite3_errmsg(db)));
        break;
    default:
        break;
    }
}

} // namespace

// The database, used by the main thread during the load and afterwards by
// the serial worker and by retries of a failed save on the write queue, one
// write at a time.
struct KDMusicPlayerCache::Store {
    QString path;
    sqlite3* db = nullptr;
    qint64 entityRow = 0; // 0: no row yet, inserted by the first save
    std::atomic<bool> lastWriteFailed{false};
    std::mutex writing; // guards the writes and loggedFailure
    QString loggedFailure;
    // The newest row handed over while it is not known to be on the disk,
    // and the number of saves handed over.
    std::mutex handing;
    std::optional<Row> unsaved;
    quint64 handedOver = 0;

    ~Store() { sqlite3_close(db); }

    void handOver(const Row& row, quint64* number)
    {
        std::lock_guard<std::mutex> lock(handing);
        unsaved = row;
        *number = ++handedOver;
    }

    // Writes save `number`; a write that fails is made again with the newest
    // row through FailedSaves until one lands or the store goes.
    void save(const Row& row, quint64 number, const std::weak_ptr<Store>& self)
    {
        QString error;
        bool written = false;
        {
            std::lock_guard<std::mutex> one(writing);
            written = write(row, &error);
            lastWriteFailed = !written;
        }
        if (!written) {
            foundation::FailedSaves::failed(path, foundation::FailedSaves::Kind::MusicQueue, error, [self] {
                if (const auto store = self.lock())
                    foundation::FileWriteQueue::enqueue(store->path, [self] {
                        if (const auto again = self.lock())
                            again->saveNewest(self);
                    });
            });
            return;
        }
        {
            std::lock_guard<std::mutex> lock(handing);
            if (number == handedOver)
                unsaved.reset();
        }
        foundation::FailedSaves::succeeded(path);
    }

    void saveNewest(const std::weak_ptr<Store>& self)
    {
        std::optional<Row> row;
        quint64 number = 0;
        {
            std::lock_guard<std::mutex> lock(handing);
            row = unsaved;
            number = handedOver;
        }
        if (row)
            save(*row, number, self);
    }

    bool write(const Row& row, QString* error)
    {
        using foundation::SqliteStatement;
        bool ok = foundation::sqliteExec(db, "BEGIN IMMEDIATE", kTag);
        if (ok && entityRow == 0) {
            SqliteStatement insert(db, "INSERT INTO MusicPlayer (current, duration, startTime, indexes, items)"
                                       " VALUES (?, ?, ?, ?, ?)", kTag);
            insert.bind(1, row.current);
            insert.bind(2, row.duration);
            insert.bind(3, row.startTime);
            insert.bind(4, row.indexes);
            insert.bindBlob(5, row.items);
            ok = insert.step() == SQLITE_DONE;
            if (ok)
                entityRow = sqlite3_last_insert_rowid(db);
        } else if (ok) {
            SqliteStatement update(db, "UPDATE MusicPlayer SET current = ?, duration = ?, startTime = ?,"
                                       " indexes = ?, items = ? WHERE rowid = ?", kTag);
            update.bind(1, row.current);
            update.bind(2, row.duration);
            update.bind(3, row.startTime);
            update.bind(4, row.indexes);
            update.bindBlob(5, row.items);
            update.bind(6, entityRow);
            ok = update.step() == SQLITE_DONE;
        }
        if (ok) {
            // Rows left by older runs go with the first write.
            SqliteStatement others(db, "DELETE FROM MusicPlayer WHERE rowid <> ?", kTag);
            others.bind(1, entityRow);
            ok = others.step() == SQLITE_DONE;
        }
        if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
            loggedFailure.clear();
            return true;
        }
        // The system's words where the system refused, as for the other
        // stores (SQLite keeps no error number for a full disk), else SQLite's.
        const int systemError = sqlite3_errcode(db) == SQLITE_FULL ? ENOSPC : sqlite3_system_errno(db);
        *error = systemError != 0 ? qt_error_string(systemError) : QString::fromUtf8(sqlite3_errmsg(db));
        // Retries that fail the same way add nothing to the log.
        if (*error != loggedFailure)
            qWarning().noquote() << kTag << "save failed:" << sqlite3_errmsg(db);
        loggedFailure = *error;
        // A failed COMMIT may have ended the transaction already.
        if (!sqlite3_get_autocommit(db))
            foundation::sqliteExec(db, "ROLLBACK", kTag);
        return false;
    }
};

bool KDMusicPlayerCache::Data::operator==(const Data& other) const
{
    return originalItems == other.originalItems && items == other.items && current == other.current
        && startTime == other.startTime && duration == other.duration;
}

KDMusicPlayerCache& KDMusicPlayerCache::shared()
{
    auto& cache = sharedCache();
    if (!cache)
        cache.reset(new KDMusicPlayerCache);
    return *cache;
}

bool KDMusicPlayerCache::hasShared()
{
    return sharedCache() != nullptr;
}

void KDMusicPlayerCache::resetShared()
{
    sharedCache().reset();
}

QString KDMusicPlayerCache::storePath()
{
    return foundation::AppHome::applicationSupportPath() + QStringLiteral("/Vantroc.sqlite");
}

KDMusicPlayerCache::KDMusicPlayerCache()
    : m_store(std::make_shared<Store>())
{
    m_store->path = storePath();
    load();
    m_lastSaved = m_data;
}

KDMusicPlayerCache::~KDMusicPlayerCache()
{
    waitForSaves();
    // A save that did not land is not made again once the store goes.
    foundation::FailedSaves::forget(m_store->path);
    delete m_pool;
}

void KDMusicPlayerCache::load()
{
    using foundation::SqliteStatement;
    foundation::PrivateFiles::makeFolder(foundation::AppHome::applicationSupportPath());
    sqlite3*& db = m_store->db;
    if (sqlite3_open_v2(QFile::encodeName(m_store->path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        qWarning().noquote() << kTag << "cannot open the store:" << sqlite3_errmsg(db);
        return;
    }
    if (!foundation::sqliteExec(db,
                                "CREATE TABLE IF NOT EXISTS MusicPlayer (current INTEGER, duration INTEGER,"
                                " startTime INTEGER, indexes TEXT, items BLOB)",
                                kTag)) {
        keepDamagedStore(db);
        return;
    }
    // The store and the journals SQLite makes beside it are the user's alone.
    foundation::PrivateFiles::restrict(m_store->path);
    SqliteStatement fetch(db, "SELECT rowid, current, duration, startTime, indexes, items FROM MusicPlayer"
                              " ORDER BY rowid LIMIT 1", kTag);
    const int rc = fetch.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        qWarning().noquote() << kTag << "cannot read the store:" << sqlite3_errmsg(db);
        keepDamagedStore(db);
        return;
    }
    m_pool = new QThreadPool;
    m_pool->setMaxThreadCount(1);
    if (rc == SQLITE_DONE)
        return; // an empty store: the first save inserts the row

    m_store->entityRow = fetch.int64(0);
    // The next save writes over the row: the store is copied aside first.
    const auto rejected = [](const char* why) {
        qWarning().noquote() << kTag << "stored queue ignored:" << why;
        keepDamagedCopy(QString::fromLatin1(why));
    };
    if (fetch.isNull(4))
        return;
    const std::optional<QList<qint64>> indexes = parseIndexes(fetch.text(4));
    if (!indexes)
        return rejected("indexes are not a list of numbers");
    if (indexes->isEmpty())
        return;
    if (fetch.isNull(5))
        return rejected("no records");
    KDMediaInfo::registerArchiveClass();
    bool complete = false;
    const QVariant root = foundation::KeyedUnarchiver::unarchivedObjectOfClasses(
        {QStringLiteral("KDMediaInfo"), QStringLiteral("NSArray")}, fetch.blob(5), &complete);
    if (root.typeId() != QMetaType::QVariantList || !complete)
        return rejected("the records cannot be read");
    QList<std::shared_ptr<KDMediaInfo>> records;
    for (const QVariant& value : root.toList()) {
        auto record = foundation::archivedObjectCast<KDMediaInfo>(value);
        if (!record)
            return rejected("the archive holds something else than records");
        records << record;
    }
    if (records.size() != indexes->size())
        return rejected("records and indexes differ in length");
    QList<std::shared_ptr<KDMediaInfo>> order;
    for (qint64 position : *indexes) {
        if (position < 0 || position >= records.size())
            return rejected("an index lies outside the records");
        order << records.at(position);
    }
    const qint64 current = fetch.int64(1);
    m_data.originalItems = records;
    m_data.items = order;
    m_data.current = current >= 0 && current < order.size() ? current : 0;
    m_data.startTime = fetch.int64(3);
    m_data.duration = fetch.int64(2);
}

QList<qint64> KDMusicPlayerCache::positions(const Data& data, bool* ok)
{
    QHash<const KDMediaInfo*, QList<qint64>> where;
    for (qint64 i = 0; i < data.originalItems.size(); ++i)
        where[data.originalItems.at(i).get()] << i;
    QHash<const KDMediaInfo*, qsizetype> used;
    QList<qint64> result;
    *ok = true;
    for (const auto& record : data.items) {
        const QList<qint64> at = where.value(record.get());
        qsizetype& n = used[record.get()];
        if (n >= at.size()) {
            *ok = false;
            return {};
        }
        result << at.at(n++);
    }
    return result;
}

bool KDMusicPlayerCache::save(const Data& data)
{
    if (!m_pool)
        return false;
    if (data == m_lastSaved && !m_store->lastWriteFailed && !m_recordsChanged)
        return false;
    bool ok = false;
    const QList<qint64> indexes = positions(data, &ok);
    if (!ok || indexes.size() != data.originalItems.size())
        return false;

    Row row;
    QVariantList records;
    records.reserve(data.originalItems.size());
    for (const auto& record : data.originalItems)
        records << QVariant::fromValue(foundation::CodingPtr(record));
    row.items = foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(records));
    QJsonArray json;
    for (qint64 i : indexes)
        json.append(double(i));
    row.indexes = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    row.current = qint32(data.current);
    row.startTime = qint32(data.startTime);
    row.duration = qint32(data.duration);

    m_lastSaved = data;
    m_recordsChanged = false;
    quint64 number = 0;
    m_store->handOver(row, &number);
    std::weak_ptr<Store> weak = m_store;
    m_pool->start([weak, row = std::move(row), number] {
        if (auto store = weak.lock())
            store->save(row, number, weak);
    });
    return true;
}

void KDMusicPlayerCache::waitForSaves()
{
    if (m_pool)
        m_pool->waitForDone();
    // Retries of a failed save.
    foundation::FileWriteQueue::flush(m_store->path);
}
