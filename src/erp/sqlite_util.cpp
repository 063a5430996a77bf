/*
 * Wraps SQLite prepared statements, turning failures to prepare or run into db::Error, and adds
 * helpers for the clock, the user and routine names. A Statement compiles its SQL, takes bindings
 * counted from 1, is stepped row by row, and is read by columns counted from 0. With keep, the
 * compiled statement comes from a per-connection cache and goes back to it on destruction;
 * otherwise it is finalized.
 */
#include "erp/sqlite_util.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/db/value.h"

namespace erp::detail {

namespace {

// A cache entry lent to one Statement at a time; emUso is read and written under guardadosMutex.
struct Guardado {
    sqlite3_stmt* stmt = nullptr;
    bool emUso = false;
};

std::mutex& guardadosMutex() {
    static std::mutex m;
    return m;
}

// The engine holds its connection's mutex while a routine runs, and takes it again to finalize;
// the kept statements' mutex always comes after it, so the two never meet in the other order.
class ConexaoTravada {
  public:
    // SQLite's connection mutex is recursive, so a routine already holding it can enter again.
    explicit ConexaoTravada(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) {
        sqlite3_mutex_enter(mutex_);
    }
    ~ConexaoTravada() { sqlite3_mutex_leave(mutex_); }
    ConexaoTravada(const ConexaoTravada&) = delete;
    ConexaoTravada& operator=(const ConexaoTravada&) = delete;

  private:
    sqlite3_mutex* mutex_;
};

// Per connection, the kept statements by their text.
std::map<sqlite3*, std::map<std::string, Guardado>>& guardados() {
    static std::map<sqlite3*, std::map<std::string, Guardado>> g;
    return g;
}

// The message is copied before the finalize because SQLite owns the errmsg buffer and later calls
// may overwrite it.
sqlite3_stmt* prepara(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        throw db::Error(message);
    }
    return stmt;
}

}  // namespace

Statement::Statement(sqlite3* db, const std::string& sql, bool keep) : db_(db) {
    if (keep) {
        ConexaoTravada conexao(db);
        std::lock_guard lock(guardadosMutex());
        // The entry's address stays valid as other texts are added, since std::map does not move
        // its nodes; inUse_ relies on that.
        Guardado& g = guardados()[db][sql];
        if (!g.emUso) {
            if (!g.stmt) g.stmt = prepara(db, sql);
            g.emUso = true;
            stmt_ = g.stmt;
            inUse_ = &g.emUso;
            return;
        }
    }
    // Also reached with keep when the same text is already lent, as in a nested call: that
    // Statement gets a private copy, and inUse_ stays unset so the destructor finalizes it.
    stmt_ = prepara(db, sql);
}

Statement::~Statement() {
    if (!inUse_) {
        sqlite3_finalize(stmt_);
        return;
    }
    ConexaoTravada conexao(db_);
    // Reset and unbound before the flag is cleared, so the next borrower starts at the first row
    // with NULL parameters.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    std::lock_guard lock(guardadosMutex());
    *inUse_ = false;
}

// No kept Statement of this connection may still be alive, because its stmt_ and inUse_ would
// dangle.
void releaseKeptStatements(sqlite3* db) {
    ConexaoTravada conexao(db);
    std::lock_guard lock(guardadosMutex());
    auto it = guardados().find(db);
    if (it == guardados().end()) return;
    for (auto& [sql, g] : it->second) sqlite3_finalize(g.stmt);
    guardados().erase(it);
}

Statement& Statement::bind(int index, const Cell& value) {
    if (const double* d = std::get_if<double>(&value)) {
        sqlite3_bind_double(stmt_, index, *d);
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the Cell may be a temporary.
        sqlite3_bind_text(stmt_, index, s->data(), int(s->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(stmt_, index);
    }
    return *this;
}

Statement& Statement::bindValue(int index, sqlite3_value* value) {
    sqlite3_bind_value(stmt_, index, value);
    return *this;
}

// False means finished, which is also the normal result of an UPDATE or INSERT.
bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw db::Error(sqlite3_errmsg(db_));
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// NULL reads as 0; optNumber keeps the two apart.
double Statement::number(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const {
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    // The byte count is asked after the text, since fetching the text may convert the value.
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, column))
             : std::string();
}

std::optional<double> Statement::optNumber(int column) const {
    if (isNull(column)) return std::nullopt;
    return number(column);
}

std::optional<std::string> Statement::optText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw db::Error(message);
    }
}

double sysdate(sqlite3* db) {
    Statement s(db, "SELECT korav_sysdate()");
    s.step();
    return s.number(0);
}

std::string sessionUser(sqlite3* db) {
    Statement s(db, "SELECT korav_user()");
    s.step();
    return s.text(0);
}

// korav__set_nls_parameters becomes KORAV.SET_NLS_PARAMETERS: a double underscore turns into a
// point, a single one stays.
std::string oracleName(const std::string& embeddedName) {
    std::string out;
    for (size_t i = 0; i < embeddedName.size(); ++i) {
        if (embeddedName.compare(i, 2, "__") == 0) {
            out += '.';
            ++i;
        } else {
            out += char(std::toupper(static_cast<unsigned char>(embeddedName[i])));
        }
    }
    return out;
}

}  // namespace erp::detail
