/*
 * Creates, fills, opens and closes the ERP's SQLite file, and moves its demo dates up to the
 * current day. Creating and opening share the same connection setup, and both close the handle
 * before an error leaves them. Schema and demo data each load inside a savepoint, so a failed
 * script leaves no partial load. A handle returned by openDatabase belongs to the caller, who
 * gives it back through closeDatabase.
 */
#include "erp/erp.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "erp/sql_text.h"
#include "erp/sqlite_util.h"
#include "platform/db/dialect.h"
#include "platform/db/value.h"

namespace erp {
namespace {

using detail::exec;
using detail::Statement;

constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kRoleName = "KORAV_USER";

// Runs body inside a savepoint: all of it lands, or nothing does.
template <typename F>
void allOrNothing(sqlite3* db, const char* name, F&& body) {
    exec(db, std::string("SAVEPOINT ") + name);
    try {
        body();
    } catch (...) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow.
        // Both results are ignored so that the caller gets the error from body.
        sqlite3_exec(db, (std::string("ROLLBACK TO ") + name).c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, (std::string("RELEASE ") + name).c_str(), nullptr, nullptr, nullptr);
        throw;
    }
    exec(db, std::string("RELEASE ") + name);
}

// The timeout comes first so that the switch to WAL, which needs a lock, already waits up to five
// seconds for another connection.
void setUpConnection(sqlite3* db) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    exec(db, "PRAGMA journal_mode = WAL");
    registerRoutines(db);
}

// Opens a file for the ERP: ours to close, with a readable error otherwise.
sqlite3* openFile(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message is copied out
        // before the close, and a null handle means there was no memory for one.
        std::string message = db ? sqlite3_errmsg(db) : "sem memória";
        sqlite3_close(db);
        throw db::Error("Não foi possível abrir o banco de dados " + path + ": " + message);
    }
    return db;
}

// Stores a salted SHA-256 of the password. The hash covers the salt's 32 hex characters followed
// by the password, not the 16 raw bytes, so a check must join them the same way.
void storeRole(sqlite3* db, const std::string& role, const std::string& password) {
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                          salt.size() / int(sizeof(quint32)));
    const std::string saltHex = salt.toHex().toStdString();
    const std::string hash = QCryptographicHash::hash(QByteArray::fromStdString(saltHex + password),
                                                      QCryptographicHash::Sha256)
                                 .toHex()
                                 .toStdString();
    Statement s(db,
                "INSERT OR REPLACE INTO oracle_roles (role, salt, password_hash) "
                "VALUES (?1, ?2, ?3)");
    s.bind(1, role).bind(2, saltHex).bind(3, hash);
    s.step();
}

// The write-ahead log, shared memory and journal go with the database, since a leftover one could
// be taken for part of a new file at the same path. Missing files are ignored.
void removeFiles(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::remove((path + suffix).c_str());
}

}  // namespace

void createSchema(sqlite3* db) {
    allOrNothing(db, "erp_schema", [&] { exec(db, detail::kSchemaSql); });
}

void loadDemoData(sqlite3* db, const std::string& rolePassword) {
    if (rolePassword.empty())
        throw db::Error("A senha da função de aplicação KORAV_USER não foi informada.");
    db::dialect::installBuiltins(db);
    allOrNothing(db, "erp_demo", [&] {
        exec(db, detail::kDemoSql);
        // Inside the savepoint, so the demo rows and the role's password land together.
        storeRole(db, kRoleName, rolePassword);
    });
}

void createDatabase(const std::string& path, const std::string& rolePassword, int plantLines) {
    if (rolePassword.empty())
        throw db::Error("A senha da função de aplicação KORAV_USER não foi informada.");
    // O_EXCL: the file is ours only if nobody made it first, even at the same moment.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) throw db::Error("O banco de dados " + path + " já existe.");
        throw db::Error("Não foi possível criar o banco de dados " + path + ": " +
                        std::strerror(errno));
    }
    ::close(fd);
    sqlite3* db = nullptr;
    try {
        // Without SQLITE_OPEN_CREATE this opens the empty file made above, which SQLite takes as
        // an empty database.
        db = openFile(path, SQLITE_OPEN_READWRITE);
        setUpConnection(db);
        createSchema(db);
        loadDemoData(db, rolePassword);
        if (plantLines > 0) loadPlant(db, plantLines);
    } catch (...) {
        // The handle is still null if openFile threw, which closeDatabase accepts. Closing comes
        // before the files are removed.
        closeDatabase(db);
        removeFiles(path);
        throw;
    }
    closeDatabase(db);
}

void closeDatabase(sqlite3* db) {
    if (!db) return;
    // Statements still alive would keep the connection open after sqlite3_close_v2, which defers
    // the real close until they are finalized.
    detail::releaseKeptStatements(db);
    sqlite3_close_v2(db);
}

sqlite3* openDatabase(const std::string& path) {
    if (::access(path.c_str(), F_OK) != 0)
        throw db::Error("O banco de dados " + path + " não existe.");
    sqlite3* db = openFile(path, SQLITE_OPEN_READWRITE);
    try {
        setUpConnection(db);
        // SQLite opens an empty or unrelated database without complaint, so this table's presence
        // marks the file as the ERP's.
        Statement check(db, "SELECT 1 FROM sqlite_master WHERE name = 'korav_pcp__linha_producao'");
        if (!check.step())
            throw db::Error("O arquivo " + path + " não é um banco de dados do ERP.");
    } catch (...) {
        closeDatabase(db);
        throw;
    }
    return db;
}

// Must be called outside a transaction, because its BEGIN fails inside one. With dia at 46371 and
// today at 46374, days is 3 and a stored 46371.5 becomes 46374.5, keeping its time of day.
void rollDemoForward(sqlite3* db) {
    db::dialect::installBuiltins(db);
    {
        Statement has(
            db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'demo_referencia'");
        if (!has.step()) return;
    }
    const double today = std::floor(detail::sysdate(db));
    double madeOn = today;
    {
        Statement ref(db, "SELECT max(dia) FROM demo_referencia");
        // max() over an empty table still returns one row, holding null, hence both tests.
        if (!ref.step() || ref.isNull(0)) return;
        madeOn = ref.number(0);
    }
    const double days = today - madeOn;
    // Dates never move backwards: a second run on the same day, or a clock behind dia, changes
    // nothing.
    if (days <= 0) return;

    // Every DATE column of every table moves by the same number of days, so the demo keeps its
    // shape: the orders are today's, the booked boxes were booked today, the lots are open.
    std::vector<std::pair<std::string, std::string>> dateColumns;
    {
        Statement tables(db,
                         "SELECT name FROM sqlite_master WHERE type = 'table' "
                         "AND name NOT LIKE 'sqlite_%' ORDER BY name");
        while (tables.step()) {
            const std::string table = tables.text(0);
            Statement columns(db, "SELECT name, type FROM pragma_table_info(?1)");
            columns.bind(1, table);
            while (columns.step())
                if (sqlite3_stricmp(columns.text(1).c_str(), "DATE") == 0)
                    dateColumns.emplace_back(table, columns.text(0));
        }
    }
    exec(db, "BEGIN IMMEDIATE");
    try {
        for (const auto& [table, column] : dateColumns) {
            // The typeof test leaves nulls and dates stored as text untouched; adding to text
            // would turn it into a number.
            Statement s(db, "UPDATE \"" + table + "\" SET \"" + column + "\" = \"" + column +
                                "\" + ?1 WHERE typeof(\"" + column + "\") IN ('integer', 'real')");
            s.bind(1, days);
            s.step();
        }
        // Commits with the shifted dates; otherwise the next run would add the same days again.
        Statement ref(db, "UPDATE demo_referencia SET dia = ?1");
        ref.bind(1, today);
        ref.step();
        exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace erp
