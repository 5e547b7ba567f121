#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace foundation {

// A prepared SQLite statement, finalised when it goes out of scope. Values
// are only ever bound, never written into the SQL text. A statement that
// cannot be prepared logs one line with `tag` and answers !ok(); stepping it
// gives SQLITE_MISUSE.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql, const char* tag = "[SQLite]");
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    void bind(int i, const QString& v);
    void bind(int i, qint64 v);
    void bind(int i, double v);
    void bindBlob(int i, const QByteArray& v);
    int step();
    void reset();
    QString text(int col) const;
    QByteArray blob(int col) const;
    qint64 int64(int col) const;
    double real(int col) const;
    bool isNull(int col) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs SQL without values (schema, BEGIN, COMMIT); logs a failure with `tag`.
bool sqliteExec(sqlite3* db, const char* sql, const char* tag = "[SQLite]");

} // namespace foundation
