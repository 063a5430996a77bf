#include "platform/db/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>

#include "platform/db/dialect.h"

namespace db {
namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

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

sqlite3* defaultOpen(const std::string& path) {
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        sqlite3_close_v2(h);
        throw Error(msg + ": " + path);
    }
    sqlite3_busy_timeout(h, 5000);
    dialect::installBuiltins(h);
    return h;
}

[[noreturn]] void raise(sqlite3* h) { throw Error(sqlite3_errmsg(h)); }

bool isDateDecl(const char* decl) {
    if (!decl) return false;
    std::string d = upper(decl);
    return d.find("DATE") != std::string::npos || d.find("TIMESTAMP") != std::string::npos;
}

}  // namespace

// Prepared statements kept per translated text: the engine statement is reset after every run,
// so none stays open on the shared connection, but preparing is paid once.
struct Database::StatementCache {
    static constexpr size_t kLimit = 256;
    std::unordered_map<std::string, sqlite3_stmt*> stmts;

    sqlite3_stmt* get(sqlite3* h, const std::string& sql) {
        auto it = stmts.find(sql);
        if (it != stmts.end()) return it->second;
        if (stmts.size() >= kLimit) clear();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            raise(h);
        if (!st) throw Error("empty statement");
        stmts.emplace(sql, st);
        return st;
    }
    void clear() {
        for (auto& [_, st] : stmts) sqlite3_finalize(st);
        stmts.clear();
    }
    ~StatementCache() { clear(); }
};

void ParamList::setText(const std::string& text) {
    items_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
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

std::string ParamList::value(const std::string& name) const {
    std::string key = upper(name);
    for (auto& [n, v] : items_)
        if (upper(n) == key) return v;
    return "";
}

bool ParamList::has(const std::string& name) const {
    std::string key = upper(name);
    return std::any_of(items_.begin(), items_.end(), [&](auto& p) { return upper(p.first) == key; });
}

void ParamList::set(const std::string& name, const std::string& value) {
    std::string key = upper(name);
    for (auto& [n, v] : items_)
        if (upper(n) == key) {
            v = value;
            return;
        }
    items_.emplace_back(name, value);
}

Database::Database(std::string name) : name_(std::move(name)), cache_(new StatementCache) {
    std::lock_guard lk(registryMutex());
    registry()[lower(name_)] = this;
}

Database::~Database() {
    close();
    std::lock_guard lk(registryMutex());
    auto it = registry().find(lower(name_));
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

void Database::adopt(sqlite3* handle) {
    std::lock_guard lk(mutex_);
    close();
    handle_ = handle;
    owned_ = false;
}

void Database::close() {
    std::lock_guard lk(mutex_);
    cache_->clear();
    if (handle_ && owned_) sqlite3_close_v2(handle_);
    handle_ = nullptr;
    owned_ = false;
}

bool Database::connected() const {
    std::lock_guard lk(mutex_);
    return handle_ != nullptr;
}

void Database::open() {
    std::lock_guard lk(mutex_);
    if (handle_) return;
    std::string path = params_.has("DATABASE FILE") ? params_.value("DATABASE FILE")
                                                    : params_.value("SERVER NAME");
    if (path.empty()) throw Error("Database " + name_ + ": no database file is configured");
    Opener open;
    {
        std::lock_guard ol(openerMutex());
        open = opener();
    }
    sqlite3* h = open ? open(path) : defaultOpen(path);
    handle_ = h;
    owned_ = true;
    std::string user = params_.value("USER NAME");
    if (!user.empty()) dialect::setSessionUser(h, upper(user));
    if (afterConnect_) {
        connecting_ = true;
        try {
            afterConnect_(*this);
        } catch (...) {
            connecting_ = false;
            close();
            throw;
        }
        connecting_ = false;
    }
}

void Database::ensureConnected() {
    if (!handle_) open();
}

ResultSet Database::execute(const std::string& sql, const std::vector<BoundParam>& params) {
    const dialect::Translation tr = dialect::translate(sql);
    std::lock_guard lk(mutex_);
    ensureConnected();
    ResultSet rs;
    for (const auto& step : tr.statements) {
        // COMMIT and ROLLBACK end this thread's commit block; outside one every statement has
        // already committed on its own, so they have nothing to do.
        if (step.sql == "COMMIT" || step.sql == "ROLLBACK") {
            if (inTransaction_ && transaction_.owns_lock()) step.sql == "COMMIT" ? commit() : rollback();
            continue;
        }
        sqlite3_stmt* st = cache_->get(handle_, step.sql);
        // Binding and stepping end with a reset in every case, so a failed run leaves no
        // statement open on the shared connection.
        struct Reset {
            sqlite3_stmt* st;
            ~Reset() {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        } reset{st};
        for (size_t i = 0; i < step.paramNames.size(); ++i) {
            const Value* v = nullptr;
            for (auto& p : params)
                if (p.name == step.paramNames[i]) {
                    v = &p.value;
                    break;
                }
            int idx = int(i + 1);
            int rc = SQLITE_OK;
            if (!v || v->isNullOrEmpty()) {
                rc = sqlite3_bind_null(st, idx);
            } else {
                switch (v->type()) {
                    case Type::Boolean: rc = sqlite3_bind_int(st, idx, v->toBool() ? 1 : 0); break;
                    case Type::Integer:
                    case Type::Int64: rc = sqlite3_bind_int64(st, idx, v->toInt64()); break;
                    case Type::Double:
                    case Type::Date: rc = sqlite3_bind_double(st, idx, v->toDouble()); break;
                    case Type::Blob: {
                        const auto& b = v->toBlob();
                        rc = sqlite3_bind_blob(st, idx, b.data(), int(b.size()), SQLITE_TRANSIENT);
                        break;
                    }
                    default: {
                        // The empty string is NULL to the ERP's database.
                        std::string s = v->toString();
                        rc = s.empty() ? sqlite3_bind_null(st, idx)
                                       : sqlite3_bind_text(st, idx, s.data(), int(s.size()),
                                                           SQLITE_TRANSIENT);
                    }
                }
            }
            if (rc != SQLITE_OK) raise(handle_);
        }
        const bool last = &step == &tr.statements.back();
        const int ncol = sqlite3_column_count(st);
        if (last && ncol > 0) {
            rs.columns.clear();
            rs.rows.clear();
            rs.columns.resize(size_t(ncol));
            std::vector<bool> dateCol(size_t(ncol), false);
            for (int c = 0; c < ncol; ++c) {
                std::string name = sqlite3_column_name(st, c);
                bool quoted = std::find(step.quotedAliases.begin(), step.quotedAliases.end(),
                                        name) != step.quotedAliases.end();
                rs.columns[size_t(c)].name = quoted ? name : upper(name);
                dateCol[size_t(c)] = isDateDecl(sqlite3_column_decltype(st, c)) ||
                                     (size_t(c) < step.dateColumns.size() && step.dateColumns[size_t(c)]);
                rs.columns[size_t(c)].type = dateCol[size_t(c)] ? DataType::Date : DataType::Unknown;
            }
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                std::vector<Value> row;
                row.reserve(size_t(ncol));
                for (int c = 0; c < ncol; ++c) {
                    Column& col = rs.columns[size_t(c)];
                    switch (sqlite3_column_type(st, c)) {
                        case SQLITE_NULL: row.push_back(Value::null()); break;
                        case SQLITE_INTEGER:
                        case SQLITE_FLOAT: {
                            // Oracle numbers reach the station as floating-point values.
                            double d = sqlite3_column_double(st, c);
                            row.push_back(dateCol[size_t(c)] ? Value::date(d) : Value(d));
                            if (col.type == DataType::Unknown) col.type = DataType::Float;
                            break;
                        }
                        case SQLITE_TEXT: {
                            auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                            std::string s(t, size_t(sqlite3_column_bytes(st, c)));
                            double d;
                            if (dateCol[size_t(c)] && parseDateTime(s, d))
                                row.push_back(Value::date(d));
                            else
                                row.push_back(Value(std::move(s)));
                            if (col.type == DataType::Unknown) col.type = DataType::String;
                            break;
                        }
                        default: {
                            auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(st, c));
                            int n = sqlite3_column_bytes(st, c);
                            row.push_back(Value::blob(std::vector<unsigned char>(b, b + n)));
                            col.type = DataType::Blob;
                        }
                    }
                }
                rs.rows.push_back(std::move(row));
            }
            if (rc != SQLITE_DONE) raise(handle_);
            for (auto& col : rs.columns)
                if (col.type == DataType::Unknown) col.type = DataType::String;
        } else {
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) raise(handle_);
            if (sqlite3_stmt_readonly(st) == 0) rs.rowsAffected = sqlite3_changes(handle_);
        }
    }
    return rs;
}

void Database::startTransaction() {
    std::unique_lock lk(mutex_);
    if (inTransaction_ && transaction_.owns_lock()) throw Error("A transaction is already active");
    ensureConnected();
    if (sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        raise(handle_);
    transaction_ = std::move(lk);
    inTransaction_ = true;
}

void Database::commit() {
    if (!inTransaction_ || !transaction_.owns_lock()) throw Error("No active transaction");
    if (sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) raise(handle_);
    inTransaction_ = false;
    transaction_.unlock();
    transaction_.release();
}

void Database::rollback() {
    if (!inTransaction_ || !transaction_.owns_lock()) throw Error("No active transaction");
    sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
    transaction_.unlock();
    transaction_.release();
}

bool Database::inTransaction() const { return inTransaction_; }

}  // namespace db
