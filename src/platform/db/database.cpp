/*
 * Keeps named database connections and runs Oracle-style SQL on them, either through SQLite on an
 * embedded file or through a backend that talks to a server. A statement connects on first use, is
 * translated, and then runs from a cache of prepared SQLite statements or is sent to the backend
 * in the caller's wording. One recursive mutex per Database guards the connection, and a commit
 * block keeps that mutex locked from startTransaction until commit or rollback, so other threads'
 * statements wait for it. Closing finalizes the cached statements before the SQLite handle they
 * belong to. Server settings and file parameters survive a close, so the next statement can
 * connect again.
 */
#include "platform/db/database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/db/dialect.h"
#include "platform/db/odbc.h"

namespace db {
namespace {

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

// The registry and its mutex are built on first use, so a Database with static storage in another
// source file can register itself whatever the initialization order.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, Database*>& registry() {
    static std::map<std::string, Database*> r;
    return r;
}

std::mutex& openerMutex() {
    static std::mutex m;
    return m;
}
Database::Opener& opener() {
    static Database::Opener o;
    return o;
}

// Without SQLITE_OPEN_CREATE a path that does not exist is an error instead of a new empty
// database.
sqlite3* defaultOpen(const std::string& path) {
    sqlite3* h = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the handle is closed.
        std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        sqlite3_close_v2(h);
        throw Error(msg + ": " + path);
    }
    // A statement that meets another connection's lock retries for up to 5000 ms before it fails
    // as busy.
    sqlite3_busy_timeout(h, 5000);
    dialect::installBuiltins(h);
    return h;
}

// sqlite3_errmsg describes the latest call on the connection, so this must run before anything
// else uses the handle.
[[noreturn]] void raise(sqlite3* h) {
    throw Error(sqlite3_errmsg(h));
}

// Matches by substring in any letter case, so "datetime" counts as a date as well. SQLite gives a
// null declaration for a result column that is an expression, which yields false here.
bool isDateDecl(const char* decl) {
    if (!decl) return false;
    std::string d = upper(decl);
    return d.find("DATE") != std::string::npos || d.find("TIMESTAMP") != std::string::npos;
}

}  // namespace

// Statements kept per text as the caller wrote it: translated and prepared once, with their
// result columns described once. Each run ends with a reset, so no engine statement stays open on
// the shared connection.
struct Database::StatementCache {
    static constexpr size_t kLimit = 256;
    struct Step {
        bool control = false;  // COMMIT or ROLLBACK
        bool commit = false;
        sqlite3_stmt* st = nullptr;
        std::vector<std::string> paramNames;
        std::vector<std::string> columnNames;
        std::vector<bool> dateColumns;
    };
    struct Prepared {
        std::vector<Step> steps;
    };
    std::unordered_map<std::string, std::unique_ptr<Prepared>> entries;

    // Compiles the whole text before any of it runs, so an error in the second statement is raised
    // before the first has changed anything. On failure the steps compiled so far are finalized,
    // since Step itself does not release its statement.
    static std::unique_ptr<Prepared> prepare(sqlite3* h, const dialect::Translation& tr) {
        auto p = std::make_unique<Prepared>();
        for (const auto& stmt : tr.statements) {
            Step step;
            if (stmt.sql == "COMMIT" || stmt.sql == "ROLLBACK") {
                // A control step has no engine statement: execute routes it to commit() or
                // rollback(), which also release the lock held by the block.
                step.control = true;
                step.commit = stmt.sql == "COMMIT";
                p->steps.push_back(std::move(step));
                continue;
            }
            // SQLite accepts a select-list alias in WHERE, so the check has to be made here. A
            // name that is also a real column of the listed tables passes.
            for (const auto& [tables, name] : stmt.aliasReferences)
                if (!dialect::hasColumn(h, tables, name)) {
                    finalize(*p);
                    throw Error("ORA-00904: \"" + name +
                                "\": invalid identifier (a select-list alias in WHERE, GROUP BY or "
                                "HAVING is not Oracle syntax)");
                }
            if (sqlite3_prepare_v2(h, stmt.sql.c_str(), int(stmt.sql.size()), &step.st, nullptr) !=
                SQLITE_OK) {
                std::string msg = sqlite3_errmsg(h);
                finalize(*p);
                throw Error(msg);
            }
            // SQLite reports success with a null statement when the text holds nothing but blanks
            // or comments.
            if (!step.st) {
                finalize(*p);
                throw Error("empty statement");
            }
            step.paramNames = stmt.paramNames;
            const int ncol = sqlite3_column_count(step.st);
            for (int c = 0; c < ncol; ++c) {
                std::string name = sqlite3_column_name(step.st, c);
                bool quoted = std::find(stmt.quotedAliases.begin(), stmt.quotedAliases.end(),
                                        name) != stmt.quotedAliases.end();
                // Unquoted names are reported in capitals as Oracle does: an alias total comes
                // back as TOTAL, while a quoted "Total" keeps its case.
                step.columnNames.push_back(quoted ? name : upper(name));
                // A column is a date if its declared type says so or if the translator marked it;
                // the candidate columns are looked up only when both say no.
                bool date = isDateDecl(sqlite3_column_decltype(step.st, c)) ||
                            (size_t(c) < stmt.dateColumns.size() && stmt.dateColumns[size_t(c)]);
                // An expression over a DATE column (trunc(d), d + 1, nvl(d, x)) is a date too.
                if (!date && size_t(c) < stmt.dateCandidates.size())
                    for (const auto& [tables, column] : stmt.dateCandidates[size_t(c)])
                        date = date || dialect::isDateColumn(h, tables, column);
                step.dateColumns.push_back(date);
            }
            p->steps.push_back(std::move(step));
        }
        return p;
    }
    static void finalize(Prepared& p) {
        for (auto& step : p.steps) sqlite3_finalize(step.st);
        p.steps.clear();
    }
    // The returned reference stays valid when the map grows, because the entries are held by
    // pointer, but a later call may clear the cache and end it.
    Prepared& get(sqlite3* h, const std::string& sql) {
        auto it = entries.find(sql);
        if (it != entries.end()) return *it->second;
        const dialect::Translation tr = dialect::translate(sql);
        auto p = prepare(h, tr);
        // A SET ROLE carries its password in the text: it is run once and never kept.
        if (isRoleStatement(sql)) {
            oneShot = std::move(p);
            return *oneShot;
        }
        // At 256 kept texts the whole cache is dropped rather than one entry. The new statement is
        // not in the map yet, so it survives and becomes the first entry of the refilled cache.
        if (entries.size() >= kLimit) clear();
        return *entries.emplace(sql, std::move(p)).first->second;
    }
    // Skips leading blanks and compares three letters in any case, so every text that begins with
    // SET is left out of the cache. An UPDATE with a SET clause is not affected.
    static bool isRoleStatement(const std::string& sql) {
        size_t i = sql.find_first_not_of(" \t\r\n");
        return i != std::string::npos && sql.size() - i >= 3 &&
               std::toupper((unsigned char)sql[i]) == 'S' &&
               std::toupper((unsigned char)sql[i + 1]) == 'E' &&
               std::toupper((unsigned char)sql[i + 2]) == 'T';
    }
    void releaseOneShot() {
        if (oneShot) finalize(*oneShot);
        oneShot.reset();
    }
    void clear() {
        for (auto& [_, p] : entries) finalize(*p);
        entries.clear();
        releaseOneShot();
    }
    ~StatementCache() { clear(); }
    std::unique_ptr<Prepared> oneShot;
};

// Replaces the list from lines ended by LF or CRLF, skipping empty ones. The first "=" splits a
// line: "A=b=c" gives the name A and the value "b=c", and a line without "=" becomes a name with
// an empty value. Repeated names are all kept.
void ParamList::setText(const std::string& text) {
    items_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            size_t eq = line.find('=');
            if (eq == std::string::npos)
                items_.emplace_back(line, "");
            else
                items_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
}

std::string ParamList::text() const {
    std::string out;
    for (auto& [n, v] : items_) out += n + "=" + v + "\r\n";
    return out;
}

// The first match wins, ignoring case. A missing name and an empty value both give "", so has() is
// needed to tell them apart.
std::string ParamList::value(const std::string& name) const {
    std::string key = upper(name);
    for (auto& [n, v] : items_)
        if (upper(n) == key) return v;
    return "";
}

bool ParamList::has(const std::string& name) const {
    std::string key = upper(name);
    return std::any_of(items_.begin(), items_.end(),
                       [&](auto& p) { return upper(p.first) == key; });
}

// Changes the first match in place, keeping its position and the spelling of its name; a new name
// goes to the end.
void ParamList::set(const std::string& name, const std::string& value) {
    std::string key = upper(name);
    for (auto& [n, v] : items_)
        if (upper(n) == key) {
            v = value;
            return;
        }
    items_.emplace_back(name, value);
}

// The registry holds a plain pointer under the lower-case name and owns nothing. A second Database
// with the same name takes over the entry.
Database::Database(std::string name) : name_(std::move(name)), cache_(new StatementCache) {
    std::lock_guard lk(registryMutex());
    registry()[lower(name_)] = this;
}

Database::~Database() {
    close();
    std::lock_guard lk(registryMutex());
    auto it = registry().find(lower(name_));
    // The entry may by now belong to a newer Database of the same name, which must stay
    // registered.
    if (it != registry().end() && it->second == this) registry().erase(it);
}

void Database::setOpener(Opener o) {
    std::lock_guard lk(openerMutex());
    opener() = std::move(o);
}

Database* Database::find(const std::string& name) {
    std::lock_guard lk(registryMutex());
    auto it = registry().find(lower(name));
    return it == registry().end() ? nullptr : it->second;
}

Database& Database::get(const std::string& name) {
    if (Database* d = find(name)) return *d;
    throw Error("Unknown database: " + name);
}

// Takes over a connection that someone else opened: close() will forget the handle without closing
// it, and neither the opener nor the after-connect hook runs. The old connection is closed first,
// because the cached statements belong to it.
void Database::adopt(sqlite3* handle) {
    std::lock_guard lk(mutex_);
    close();
    serverConnection_.reset();  // an adopted file connection replaces any server
    handle_ = handle;
    owned_ = false;
}

void Database::adopt(const ServerHandle& server) {
    std::lock_guard lk(mutex_);
    close();
    backend_ = server.backend;
    // The settings are copied, so the caller's ServerConnection need not outlive this call; the
    // backend itself is borrowed and must stay alive while it is in use here.
    serverConnection_ = server.connection ? std::make_unique<ServerConnection>(*server.connection)
                                          : std::unique_ptr<ServerConnection>();
}

ServerHandle Database::serverHandle() const {
    ServerHandle h;
    h.backend = backend_;
    h.connection = serverConnection_.get();
    return h;
}

// Recognizes a ServerHandle behind an untyped pointer by comparing its leading bytes with the tag.
// A null pointer gives false; any other must have at least that many readable bytes.
bool ServerHandle::is(const void* handle) {
    return handle && std::memcmp(handle, ServerHandle().tag, sizeof ServerHandle::tag) == 0;
}

// Keeps serverConnection_, which lets open() build a new connection later, and leaves
// inTransaction_ alone, which lets ensureConnected() see that a commit block was interrupted.
void Database::dropServer() {
    // An adopted connection stays its owner's; only our own is closed.
    backend_ = nullptr;
    ownBackend_.reset();
}

// Stores the settings without connecting; the connection is made by open() or by the first
// statement.
void Database::setServer(const ServerConnection& server) {
    std::lock_guard lk(mutex_);
    close();
    serverConnection_ = std::make_unique<ServerConnection>(server);
}

void Database::close() {
    std::lock_guard lk(mutex_);
    dropServer();
    // The prepared statements must be finalized while their handle is still open.
    cache_->clear();
    if (handle_ && owned_) sqlite3_close_v2(handle_);
    handle_ = nullptr;
    owned_ = false;
}

// Tells which database this is: the server's connection text without its password, or the path of
// the open file. A database without a file gets the process id and the handle's address, so two
// in-memory databases open at the same time differ.
std::string Database::identity() const {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    if (serverConnection_) return withoutPassword(serverConnection_->connection);
    const char* arquivo = handle_ ? sqlite3_db_filename(handle_, "main") : nullptr;
    if (arquivo && *arquivo) return arquivo;
    char proprio[64];
    std::snprintf(proprio, sizeof proprio, "memory:%ld:%p", long(::getpid()),
                  static_cast<const void*>(handle_));
    return proprio;
}

bool Database::connected() const {
    std::lock_guard lk(mutex_);
    return handle_ != nullptr || backend_ != nullptr;
}

// Does nothing when already connected. Server settings take precedence over a file.
void Database::open() {
    std::lock_guard lk(mutex_);
    if (handle_ || backend_) return;
    if (serverConnection_) {
        ownBackend_ = std::make_unique<OdbcBackend>(*serverConnection_);
        backend_ = ownBackend_.get();
        runAfterConnect();
        return;
    }
    // Presence decides, not content: a "DATABASE FILE" entry with an empty value leads to the
    // error below and does not fall back to "SERVER NAME".
    std::string path = params_.has("DATABASE FILE") ? params_.value("DATABASE FILE")
                                                    : params_.value("SERVER NAME");
    if (path.empty()) throw Error("Database " + name_ + ": no database file is configured");
    Opener open;
    {
        std::lock_guard ol(openerMutex());
        // The opener is copied under its lock and called after the lock is released, so it may
        // take its time or call setOpener without a deadlock.
        open = opener();
    }
    sqlite3* h = open ? open(path) : defaultOpen(path);
    handle_ = h;
    // A handle from a custom opener is owned just like one from defaultOpen, and close() will
    // close it.
    owned_ = true;
    std::string user = params_.value("USER NAME");
    if (!user.empty()) dialect::setSessionUser(h, upper(user));
    runAfterConnect();
}

// Runs with the connection already in place, so the hook can execute statements on this Database
// without starting another connect.
void Database::runAfterConnect() {
    if (afterConnect_) {
        connecting_ = true;
        try {
            afterConnect_(*this);
        } catch (...) {
            connecting_ = false;
            // A connection whose hook failed is not kept; the next statement connects again and
            // runs the hook from the start.
            close();
            throw;
        }
        connecting_ = false;
    }
}

void Database::ensureConnected() {
    if (handle_ || backend_) return;
    // A commit block whose connection was lost must not go on in autocommit on a new one.
    if (inTransaction_ && serverConnection_)
        throw Error("The connection to the database was lost during the transaction");
    open();
}

// Runs a backend call and passes its result or its exception on. A driver error that does not mean
// a lost connection leaves the connection open.
template <class Call>
auto Database::onServer(Call call) -> decltype(call()) {
    // A lost connection is closed here: the next statement connects again, and a commit block
    // that was open on it is gone with it.
    try {
        return call();
    } catch (const DriverError& e) {
        if (e.connectionLost()) dropServer();
        throw;
    }
}

ResultSet Database::executeOnServer(const std::string& sql, const std::vector<BoundParam>& params) {
    // Statements still run in the ERP's dialect: what the embedded adapter refuses as not Oracle
    // is refused here too.
    const dialect::Translation tr = dialect::translate(sql);
    if (tr.statements.size() == 1 &&
        (tr.statements[0].sql == "COMMIT" || tr.statements[0].sql == "ROLLBACK")) {
        // The text COMMIT or ROLLBACK goes through the member functions, so the lock and the flag
        // end together with the server's block. Outside a block it does nothing.
        if (inTransaction_ && transaction_.owns_lock())
            tr.statements[0].sql == "COMMIT" ? commit() : rollback();
        return {};
    }
    // The backend gets the caller's original text; the translation served only for the checks
    // above.
    return onServer([&] { return backend_->execute(sql, params); });
}

namespace {

// Binds one value at a 1-based position. A null pointer, meaning a parameter the caller did not
// supply, is bound as NULL.
void bindValue(sqlite3* h, sqlite3_stmt* st, int idx, const Value* v) {
    int rc = SQLITE_OK;
    if (!v || v->isNullOrEmpty()) {
        rc = sqlite3_bind_null(st, idx);
    } else {
        switch (v->type()) {
            case Type::Boolean:
                rc = sqlite3_bind_int(st, idx, v->toBool() ? 1 : 0);
                break;
            case Type::Integer:
            case Type::Int64:
                rc = sqlite3_bind_int64(st, idx, v->toInt64());
                break;
            case Type::Double:
            case Type::Date:
                rc = sqlite3_bind_double(st, idx, v->toDouble());
                break;
            case Type::Blob: {
                const auto& b = v->toBlob();
                // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the statement
                // may be stepped after the source is gone; the text below lives in a local string.
                rc = sqlite3_bind_blob(st, idx, b.data(), int(b.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                // The empty string is NULL to the ERP's database.
                std::string s = v->toString();
                rc = s.empty()
                         ? sqlite3_bind_null(st, idx)
                         : sqlite3_bind_text(st, idx, s.data(), int(s.size()), SQLITE_TRANSIENT);
            }
        }
    }
    if (rc != SQLITE_OK) raise(h);
}

}  // namespace

// Runs each statement of the text in order and returns the rows of the last one. If another thread
// is inside a commit block, the lock on the first line waits for that block to end.
ResultSet Database::execute(const std::string& sql, const std::vector<BoundParam>& params) {
    std::lock_guard lk(mutex_);
    ensureConnected();
    if (backend_) return executeOnServer(sql, params);
    StatementCache::Prepared& prepared = cache_->get(handle_, sql);
    // Finalizes an uncached SET statement on the way out, also when an exception leaves the loop.
    // The inner Reset is destroyed first, so the statement is still valid when it is reset.
    struct OneShot {
        StatementCache* cache;
        ~OneShot() { cache->releaseOneShot(); }
    } oneShot{cache_.get()};
    ResultSet rs;
    for (const auto& step : prepared.steps) {
        // COMMIT and ROLLBACK end this thread's commit block; outside one every statement has
        // already committed on its own, so they have nothing to do.
        if (step.control) {
            if (inTransaction_ && transaction_.owns_lock()) step.commit ? commit() : rollback();
            continue;
        }
        sqlite3_stmt* st = step.st;
        // Resetting ends the read and its locks, but SQLite keeps bound values across a reset, so
        // they are cleared separately; otherwise the cache would hold on to the caller's data.
        struct Reset {
            sqlite3_stmt* st;
            ~Reset() {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        } reset{st};
        // Position i in paramNames is SQLite parameter i + 1. Names are compared exactly, and the
        // first entry with the name wins.
        for (size_t i = 0; i < step.paramNames.size(); ++i) {
            const Value* v = nullptr;
            for (auto& p : params)
                if (p.name == step.paramNames[i]) {
                    v = &p.value;
                    break;
                }
            bindValue(handle_, st, int(i + 1), v);
        }
        // Compares addresses, which works because step is a reference into the vector and not a
        // copy.
        const bool last = &step == &prepared.steps.back();
        const size_t ncol = step.columnNames.size();
        if (last && ncol > 0) {
            rs.columns.assign(ncol, Column{});
            rs.rows.clear();
            for (size_t c = 0; c < ncol; ++c) {
                rs.columns[c].name = step.columnNames[c];
                // Columns not known to be dates start as Unknown and take their type from the
                // first value that is not NULL. With the rows NULL, 5 and 'x' the column becomes
                // Float, while the third value is still text.
                rs.columns[c].type = step.dateColumns[c] ? DataType::Date : DataType::Unknown;
            }
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                std::vector<Value>& row = rs.rows.emplace_back();
                row.reserve(ncol);
                for (size_t c = 0; c < ncol; ++c) {
                    Column& col = rs.columns[c];
                    const int ci = int(c);
                    switch (sqlite3_column_type(st, ci)) {
                        case SQLITE_NULL:
                            row.push_back(Value::null());
                            break;
                        case SQLITE_INTEGER:
                        case SQLITE_FLOAT: {
                            // Oracle numbers reach the station as floating-point values.
                            double d = sqlite3_column_double(st, ci);
                            row.push_back(step.dateColumns[c] ? Value::date(d) : Value(d));
                            if (col.type == DataType::Unknown) col.type = DataType::Float;
                            break;
                        }
                        case SQLITE_TEXT: {
                            auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, ci));
                            // The length comes from SQLite, so a text with an embedded zero byte
                            // is kept whole. It is asked for after sqlite3_column_text, which may
                            // convert the value and change its size.
                            std::string s(t, size_t(sqlite3_column_bytes(st, ci)));
                            double d;
                            // Text in a date column that does not parse is returned as text,
                            // although the column keeps its Date type.
                            if (step.dateColumns[c] && parseDateTime(s, d))
                                row.push_back(Value::date(d));
                            else
                                row.push_back(Value(std::move(s)));
                            if (col.type == DataType::Unknown) col.type = DataType::String;
                            break;
                        }
                        default: {
                            auto* b =
                                static_cast<const unsigned char*>(sqlite3_column_blob(st, ci));
                            int n = sqlite3_column_bytes(st, ci);
                            row.push_back(Value::blob(std::vector<unsigned char>(b, b + n)));
                            // One blob value makes the whole column Blob, whatever type earlier
                            // rows had given it.
                            col.type = DataType::Blob;
                        }
                    }
                }
            }
            if (rc != SQLITE_DONE) raise(handle_);
            // A column with no values, or with NULLs alone, is reported as String.
            for (auto& col : rs.columns)
                if (col.type == DataType::Unknown) col.type = DataType::String;
        } else {
            int rc;
            // Rows of a statement that is not the last are stepped through and dropped; the
            // statement still has to run to its end to take full effect.
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) raise(handle_);
            // sqlite3_changes keeps the count of an earlier write, so a statement that only reads
            // must not copy it. With several writes in one text, the last one's count remains.
            if (sqlite3_stmt_readonly(st) == 0) rs.rowsAffected = sqlite3_changes(handle_);
        }
    }
    return rs;
}

int64_t Database::columnLength(const std::string& table, const std::string& column) {
    return columnSize(table, column).length;
}

ColumnSize Database::columnSize(const std::string& table, const std::string& column) {
    std::lock_guard lk(mutex_);
    ensureConnected();
    if (backend_) return backend_->columnSize(table, column);
    bool bytes = false;
    ColumnSize size;
    size.length = dialect::columnLength(handle_, dialect::engineTableName(table), column, &bytes);
    // The file's texts are UTF-8, as the ERP's AL32UTF8 database holds them.
    size.unit = bytes ? ColumnSize::Unit::Utf8Bytes : ColumnSize::Unit::Characters;
    return size;
}

// Opens a commit block owned by the calling thread, which must also end it, since the mutex
// belongs to that thread. If connecting or beginning fails, the local lock is released and no
// block exists.
void Database::startTransaction() {
    std::unique_lock lk(mutex_);
    if (inTransaction_ && transaction_.owns_lock()) throw Error("A transaction is already active");
    ensureConnected();
    if (backend_) {
        onServer([&] { backend_->begin(); });
    } else if (sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        raise(handle_);
    }
    // Moving the lock into the member keeps the mutex held after this function returns, until
    // endTransaction() lets it go.
    transaction_ = std::move(lk);
    inTransaction_ = true;
}

// If committing raises, endTransaction() is not reached: the block and its lock remain, and the
// caller still has to call rollback().
void Database::commit() {
    if (!inTransaction_ || !transaction_.owns_lock()) throw Error("No active transaction");
    if (serverConnection_) {
        // onServer() drops a lost backend but leaves the block marked as open, so the loss is
        // reported here instead of being taken for a successful commit.
        if (!backend_)
            throw Error("The connection to the database was lost; nothing was committed");
        onServer([&] { backend_->commit(); });
    } else if (sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        raise(handle_);
    }
    endTransaction();
}

// Ends the block even when the connection is already gone: with neither backend nor handle left,
// it just releases the lock, after which statements may connect again.
void Database::rollback() {
    if (!inTransaction_ || !transaction_.owns_lock()) throw Error("No active transaction");
    if (backend_) {
        // A rollback that fails leaves the connection in doubt: it is closed, and the server
        // drops the uncommitted work with it.
        try {
            backend_->rollback();
        } catch (const DriverError&) {
            dropServer();
        }
    } else if (handle_) {
        sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    endTransaction();
}

void Database::endTransaction() {
    // The lock leaves the member before it is unlocked: the next commit block may take the mutex
    // at once and store its own lock there.
    std::unique_lock<std::recursive_mutex> held = std::move(transaction_);
    // Cleared while held still owns the mutex, which is unlocked when the function returns, so a
    // waiting thread finds the flag already false.
    inTransaction_ = false;
}

bool Database::inTransaction() const {
    return inTransaction_;
}

}  // namespace db
