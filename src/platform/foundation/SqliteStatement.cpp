/*
 * Wraps one SQLite statement from preparation to finalising. Values are bound by position from 1,
 * step() moves through the rows, and the current row's columns are read by index from 0. reset()
 * readies the statement for another round.
 */
#include "platform/foundation/SqliteStatement.h"

#include <QDebug>

#include <sqlite3.h>

namespace foundation {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql, const char* tag)
{
    if (!db || sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        qWarning().noquote() << tag << "cannot prepare statement:" << (db ? sqlite3_errmsg(db) : "no database");
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bind(int i, const QString& v)
{
    const QByteArray utf8 = v.toUtf8();
    // SQLite copies the bytes during the call, as the local buffer is gone on return. An empty
    // string is bound as empty text, not as NULL.
    sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int i, qint64 v)
{
    sqlite3_bind_int64(m_stmt, i, v);
}

void SqliteStatement::bind(int i, double v)
{
    sqlite3_bind_double(m_stmt, i, v);
}

void SqliteStatement::bindBlob(int i, const QByteArray& v)
{
    sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
}

int SqliteStatement::step()
{
    return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    // Resetting alone keeps the bound values; clearing makes parameters not bound again NULL.
    sqlite3_clear_bindings(m_stmt);
}

QString SqliteStatement::text(int col) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

QByteArray SqliteStatement::blob(int col) const
{
    const void* p = sqlite3_column_blob(m_stmt, col);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL; only isNull() tells
    // them apart.
    return p ? QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col)) : QByteArray();
}

qint64 SqliteStatement::int64(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

double SqliteStatement::real(int col) const
{
    return sqlite3_column_double(m_stmt, col);
}

bool SqliteStatement::isNull(int col) const
{
    // Ask this before text() or blob() on the same column, since a conversion there can leave the
    // reported type undefined.
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

bool sqliteExec(sqlite3* db, const char* sql, const char* tag)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        qWarning().noquote() << tag << "error:" << (err ? err : "");
        // The message is allocated by SQLite and must be released with its own function.
        sqlite3_free(err);
        return false;
    }
    return true;
}

} // namespace foundation
