#include "platform/db/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/db/database.h"
#include "platform/db/dialect.h"

namespace db {
namespace {

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

bool isNameChar(char c) {
    return std::isalnum((unsigned char)c) || c == '_' || c == '$' || c == '#';
}

// One line of the driver's text: without the bracketed names drivers put in front
// ("[unixODBC][Driver Manager]"), blanks and line breaks folded, no trailing ";".
std::string cleanMessage(const std::string& raw) {
    std::string msg = raw;
    while (!msg.empty() && msg[0] == '[') {
        size_t end = msg.find(']');
        if (end == std::string::npos) break;
        msg.erase(0, end + 1);
    }
    std::string out;
    for (char c : msg) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
    return out;
}

void replaceAll(std::string& s, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
}

// The driver's diagnostics of a failed call: the first record's SQLSTATE, every record's text.
DriverError diagnostics(SQLSMALLINT type, SQLHANDLE handle, SQLHDBC dbc, const std::string& secret,
                        const std::string& fallback) {
    std::string state, message;
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR st[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[2048] = {};
        SQLSMALLINT len = 0;
        SQLRETURN rc =
            SQLGetDiagRec(type, handle, rec, st, &native, text, SQLSMALLINT(sizeof text), &len);
        if (!SQL_SUCCEEDED(rc)) break;
        if (state.empty()) state = reinterpret_cast<char*>(st);
        // Drivers repeat a cause in several records ("server closed the connection ...").
        std::string m = cleanMessage(reinterpret_cast<char*>(text));
        for (std::string part; !m.empty();) {
            size_t semi = m.find("; ");
            part = m.substr(0, semi);
            m = semi == std::string::npos ? "" : m.substr(semi + 2);
            while (!part.empty() && part.back() == ' ') part.pop_back();
            if (!part.empty() && message.find(part) == std::string::npos)
                message += (message.empty() ? "" : "; ") + part;
        }
    }
    if (message.empty()) message = fallback;
    replaceAll(message, secret, "***");
    if (state.empty()) state = "HY000";
    // Some drivers name a dropped link by the server's own state (PostgreSQL: 57P01); the
    // connection's own word settles it.
    SQLUINTEGER dead = SQL_CD_FALSE;
    const bool lost =
        state == "57P01" || state == "57P02" || state == "57P03" ||
        (dbc != SQL_NULL_HDBC &&
         SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE);
    return DriverError(state, message + " (SQLSTATE " + state + ")", lost);
}

bool isNumericType(SQLSMALLINT t) {
    switch (t) {
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
        case SQL_BIGINT:
        case SQL_TINYINT:
        case SQL_BIT:
            return true;
        default:
            return false;
    }
}

bool isDateType(SQLSMALLINT t) {
    return t == SQL_TYPE_DATE || t == SQL_TYPE_TIMESTAMP || t == SQL_DATE || t == SQL_TIMESTAMP;
}

bool isBinaryType(SQLSMALLINT t) {
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

SQL_TIMESTAMP_STRUCT toTimestamp(double days) {
    int y, mo, d, h, mi, s, ms;
    decodeDate(days, y, mo, d);
    decodeTime(days, h, mi, s, ms);
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = SQLSMALLINT(y);
    ts.month = SQLUSMALLINT(mo);
    ts.day = SQLUSMALLINT(d);
    ts.hour = SQLUSMALLINT(h);
    ts.minute = SQLUSMALLINT(mi);
    ts.second = SQLUSMALLINT(s);
    ts.fraction = SQLUINTEGER(ms) * 1000000u;
    return ts;
}

double fromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
    return encodeDate(ts.year, ts.month, ts.day) +
           encodeTime(ts.hour, ts.minute, ts.second, int(ts.fraction / 1000000u));
}

// A number as the plain decimal text a driver reads into a NUMBER: no exponent, the fewest
// digits that give the same double back ("1e38" is 1 and 38 zeros). Its digits and those after
// the point are the bind's precision and scale.
std::string decimalText(double v, SQLULEN& digits, SQLSMALLINT& scale) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, ec == std::errc() ? end : buf);  // "-d.ddde+XX"
    const size_t e = sci.find('e');
    std::string mantissa, text;
    for (size_t i = 0; i < e; ++i)
        if (std::isdigit((unsigned char)sci[i])) mantissa += sci[i];
    const int exponent = std::atoi(sci.c_str() + e + 1);
    const int whole = exponent + 1;  // digits before the point
    if (whole >= int(mantissa.size()))
        text = mantissa + std::string(size_t(whole) - mantissa.size(), '0');
    else if (whole > 0)
        text = mantissa.substr(0, size_t(whole)) + "." + mantissa.substr(size_t(whole));
    else
        text = "0." + std::string(size_t(-whole), '0') + mantissa;
    scale = SQLSMALLINT(text.find('.') == std::string::npos ? 0 : text.size() - text.find('.') - 1);
    digits = text.size() - (scale > 0 ? 1 : 0);
    return (v < 0 ? "-" : "") + text;
}

// How a parameter goes to the driver, by its value's type or, for a Null, its declared type.
// Integers go as 32-bit integers, the widest integer C type every driver takes (Oracle's takes
// no 64-bit one); a wider one, and a number Oracle must read as its NUMBER, go as decimal text.
enum class BindKind { Integer, Decimal, Float, Date, Blob, Text };
struct BindType {
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
};
// Indexed by BindKind. Booleans go as 1/0, as Oracle has no boolean column.
constexpr BindType bindTypes[] = {
    {SQL_C_SLONG, SQL_INTEGER, 0, 0},
    {SQL_C_CHAR, SQL_DECIMAL, 1, 0},  // size and digits from the text
    {SQL_C_DOUBLE, SQL_DOUBLE, 0, 0},
    {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3},  // to the millisecond
    {SQL_C_BINARY, SQL_LONGVARBINARY, 1, 0},
    {SQL_C_CHAR, SQL_VARCHAR, 1, 0},
};

// Oracle's DATE holds whole seconds: a date goes without a fraction, so the driver binds it as
// the DATE of the column (with the data source's "Bind TIMESTAMP as DATE") and not a TIMESTAMP.
constexpr BindType oracleDate = {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0};

BindKind bindKind(Type t) {
    switch (t) {
        case Type::Boolean:
        case Type::Integer:
        case Type::Int64:
            return BindKind::Integer;
        case Type::Double:
            return BindKind::Float;
        case Type::Date:
            return BindKind::Date;
        case Type::Blob:
            return BindKind::Blob;
        default:
            return BindKind::Text;
    }
}

BindKind bindKind(DataType t) {
    switch (t) {
        case DataType::Integer:
        case DataType::Boolean:
            return BindKind::Integer;
        case DataType::Float:
            return BindKind::Float;
        case DataType::Date:
        case DataType::DateTime:
            return BindKind::Date;
        case DataType::Blob:
            return BindKind::Blob;
        default:
            return BindKind::Text;
    }
}

// One parameter's buffer; it must stay where it is until the statement has run.
struct Slot {
    SQLLEN indicator = 0;
    int64_t integer = 0;
    int32_t int32 = 0;
    double number = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    std::string text;
    std::vector<unsigned char> bytes;
};

// The value a parameter binds, nullptr for a Null ('' is NULL too).
const Value* boundValue(const BoundParam* p) {
    const Value* v = p && !p->value.isNullOrEmpty() ? &p->value : nullptr;
    if (v && v->type() == Type::String && v->toString().empty()) v = nullptr;
    return v;
}

// A Null keeps its declared type, so the server reads it as a null of that type.
BindKind bindKindOf(const BoundParam* p) {
    const Value* v = boundValue(p);
    return v ? bindKind(v->type()) : bindKind(p ? p->type : DataType::Unknown);
}

// Entries by key, the least recently used going first when the cache is full.
template <class V>
class Lru {
  public:
    explicit Lru(size_t limit) : limit_(limit) {}
    V* find(const std::string& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }
    V& put(const std::string& key, V value) {
        erase(key);
        if (map_.size() >= limit_) {
            map_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(key, std::move(value));
        map_.emplace(key, order_.begin());
        return order_.front().second;
    }
    void erase(const std::string& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return;
        order_.erase(it->second);
        map_.erase(it);
    }
    void clear() {
        map_.clear();
        order_.clear();
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& e : order_) out.push_back(e.first);
        return out;
    }

  private:
    size_t limit_;
    std::list<std::pair<std::string, V>> order_;
    std::unordered_map<std::string, typename std::list<std::pair<std::string, V>>::iterator> map_;
};

// A statement handle with its text prepared once; freed with the entry.
struct Prepared {
    SQLHSTMT st = SQL_NULL_HSTMT;
    std::string text;                // with "?" for each parameter
    std::vector<std::string> names;  // the parameter of each "?"
    Prepared() = default;
    Prepared(Prepared&& o) noexcept : st(o.st), text(std::move(o.text)), names(std::move(o.names)) {
        o.st = SQL_NULL_HSTMT;
    }
    Prepared& operator=(Prepared&&) = delete;
    ~Prepared() {
        if (st != SQL_NULL_HSTMT) {
            SQLFreeStmt(st, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    }
};

// The station runs a fixed set of a few dozen statements.
constexpr size_t kCacheLimit = 100;

// The first `n` words of a statement, upper-cased (fewer when it has fewer).
std::vector<std::string> leadingWords(const std::string& sql, size_t n) {
    std::vector<std::string> words;
    for (size_t i = 0; i < sql.size() && words.size() < n;) {
        while (i < sql.size() && std::isspace((unsigned char)sql[i])) ++i;
        size_t j = i;
        while (j < sql.size() && std::isalpha((unsigned char)sql[j])) ++j;
        if (j == i) break;
        words.push_back(upper(sql.substr(i, j - i)));
        i = j;
    }
    return words;
}

// DDL changes what prepared plans stand on; it is run as it comes and never kept.
bool isDefinition(const std::string& sql) {
    const std::vector<std::string> w = leadingWords(sql, 1);
    if (w.empty()) return false;
    for (const char* d : {"CREATE", "ALTER", "DROP", "TRUNCATE", "COMMENT", "GRANT", "REVOKE",
                          "RENAME", "ANALYZE", "VACUUM"})
        if (w[0] == d) return true;
    return false;
}

// Oracle takes SET ROLE with its password in the text: such a text is never kept.
bool isSetRole(const std::string& sql) {
    return leadingWords(sql, 2) == std::vector<std::string>{"SET", "ROLE"};
}

}  // namespace

std::string positionalParameters(const std::string& sql, std::vector<std::string>& names) {
    names.clear();
    std::string out;
    out.reserve(sql.size());
    const size_t n = sql.size();
    for (size_t i = 0; i < n;) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A literal or a quoted name, doubled quotes inside.
            size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            out.append(sql, i, j - i);
            i = j;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            size_t j = sql.find('\n', i);
            j = j == std::string::npos ? n : j;
            out.append(sql, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            j = j == std::string::npos ? n : j + 2;
            out.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n &&
                   (std::isalnum((unsigned char)sql[i + 1]) || sql[i + 1] == '_') &&
                   (i == 0 || sql[i - 1] != ':')) {
            size_t j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            names.push_back(upper(sql.substr(i + 1, j - i - 1)));
            out += '?';
            i = j;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            out += "::";  // a PostgreSQL cast, never a parameter
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string withoutPassword(const std::string& connection) {
    std::string out;
    size_t pos = 0;
    while (pos <= connection.size()) {
        size_t end = connection.find(';', pos);
        if (end == std::string::npos) end = connection.size();
        const std::string item = connection.substr(pos, end - pos);
        std::string key = item.substr(0, item.find('='));
        key.erase(0, key.find_first_not_of(" \t"));
        key.erase(key.find_last_not_of(" \t") + 1);
        for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (!item.empty() && key != "PWD" && key != "PASSWORD")
            out += (out.empty() ? "" : ";") + item;
        pos = end + 1;
    }
    return out;
}

std::string odbcConnectionString(const ServerConnection& server) {
    std::string conn = server.connection;
    if (conn.find('=') == std::string::npos) conn = "DSN=" + conn;
    if (server.password.empty()) return conn;
    const std::string up = ";" + upper(conn);
    for (const char* key : {";PWD=", ";PASSWORD="})
        if (up.find(key) != std::string::npos) return conn;
    std::string quoted;
    for (char c : server.password) quoted += c == '}' ? std::string("}}") : std::string(1, c);
    if (!conn.empty() && conn.back() != ';') conn += ';';
    return conn + "PWD={" + quoted + "}";
}

struct OdbcBackend::Impl {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    std::string secret;
    ServerKind kind = ServerKind::Other;
    bool inBlock = false;
    bool autocommit = true;
    // What ends with the connection: PostgreSQL texts by statement and parameter types (never one
    // that held a role's password), and prepared handles by text.
    Lru<std::vector<std::string>> translations{kCacheLimit};
    Lru<Prepared> prepared{kCacheLimit};
    // Declared sizes of text columns by SCHEMA.TABLE.COLUMN as the server names them, and what
    // a BYTE column's byte is in the database's character set (Oracle: asked once).
    std::unordered_map<std::string, ColumnSize> lengths;
    std::optional<ColumnSize::Unit> byteUnit;
    // DDL on this connection: what was prepared or read of the tables may have changed.
    void forgetDefinitions() {
        prepared.clear();
        lengths.clear();
    }
    // Whether the driver drops prepared statements at a commit or a rollback.
    bool endDropsPrepared = false;

    // Whether the server still answers on this connection.
    bool answers() const {
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return false;
        const char* probe = kind == ServerKind::Oracle ? "SELECT 1 FROM DUAL" : "SELECT 1";
        const bool ok = SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)probe, SQL_NTS));
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return ok;
    }

    [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE h, const std::string& what) const {
        throw diagnostics(type, h, dbc, secret, what);
    }
    void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) const {
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(type, h, what);
    }
    void setAutocommit(bool on) {
        check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(
                                    uintptr_t(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, dbc, "autocommit");
        autocommit = on;
    }
    void endTransaction(SQLSMALLINT how) {
        SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, how);
        if (!SQL_SUCCEEDED(rc)) {
            DriverError e = diagnostics(SQL_HANDLE_DBC, dbc, dbc, secret, "end of transaction");
            inBlock = false;
            SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(uintptr_t(SQL_AUTOCOMMIT_ON)),
                              SQL_IS_UINTEGER);
            autocommit = true;
            if (endDropsPrepared) prepared.clear();
            throw e;
        }
        setAutocommit(true);
        inBlock = false;
        if (endDropsPrepared) prepared.clear();
    }
    ResultSet run(const std::string& sql, const std::vector<BoundParam>& params);
    ResultSet runOnce(const std::string& sql, const std::vector<BoundParam>& params, bool keep,
                      bool& reused);
    ResultSet runOnPostgres(const std::string& sql, std::vector<BoundParam> params);
    // Runs text the server takes as it is; raises DriverError.
    void runNative(const std::string& sql) {
        if (isDefinition(sql)) forgetDefinitions();
        SQLHSTMT st = SQL_NULL_HSTMT;
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc,
              "ODBC: no statement could be allocated");
        SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQLINTEGER(sql.size()));
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            DriverError e = diagnostics(SQL_HANDLE_STMT, st, dbc, secret, "ODBC: execute");
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            throw e;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
};

OdbcBackend::OdbcBackend(const ServerConnection& server) : d_(new Impl) {
    d_->secret = server.password;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &d_->env)))
        throw DriverError("HY001", "ODBC: no environment could be allocated");
    SQLSetEnvAttr(d_->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, d_->env, &d_->dbc))) {
        SQLFreeHandle(SQL_HANDLE_ENV, d_->env);
        throw DriverError("HY001", "ODBC: no connection could be allocated");
    }
    SQLSetConnectAttr(d_->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    std::string conn = odbcConnectionString(server);
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = SQLDriverConnect(d_->dbc, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, out,
                                    SQLSMALLINT(sizeof out), &outLen, SQL_DRIVER_NOPROMPT);
    std::memset(out, 0, sizeof out);  // the completed string may hold the password
    std::fill(conn.begin(), conn.end(), '\0');
    if (!SQL_SUCCEEDED(rc)) {
        DriverError e =
            diagnostics(SQL_HANDLE_DBC, d_->dbc, SQL_NULL_HDBC, d_->secret, "ODBC: no connection");
        SQLFreeHandle(SQL_HANDLE_DBC, d_->dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, d_->env);
        throw e;
    }
    SQLCHAR dbms[128] = {};
    SQLSMALLINT len = 0;
    SQLGetInfo(d_->dbc, SQL_DBMS_NAME, dbms, SQLSMALLINT(sizeof dbms), &len);
    std::string name = upper(reinterpret_cast<char*>(dbms));
    if (name.find("POSTGRES") != std::string::npos) {
        d_->kind = ServerKind::PostgreSQL;
        // The ERP's Oracle functions come from orafce; its schema goes first so that its
        // Oracle variants (substr, trunc of dates, to_char of numbers) win over the built-ins.
        try {
            d_->runNative("SET search_path TO oracle, public, pg_catalog");
            // D and G of to_char write '.' and ',' whatever the server's locale.
            d_->runNative("SET lc_numeric TO 'C'");
        } catch (...) {
            SQLDisconnect(d_->dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, d_->dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, d_->env);
            throw;
        }
    } else if (name.find("ORACLE") != std::string::npos)
        d_->kind = ServerKind::Oracle;
    for (SQLUSMALLINT what : {SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CURSOR_ROLLBACK_BEHAVIOR}) {
        SQLUSMALLINT behaviour = SQL_CB_PRESERVE;
        if (SQL_SUCCEEDED(SQLGetInfo(d_->dbc, what, &behaviour, sizeof behaviour, nullptr)) &&
            behaviour == SQL_CB_DELETE)
            d_->endDropsPrepared = true;
    }
}

std::vector<std::string> OdbcBackend::cachedTexts() const {
    std::vector<std::string> out = d_->translations.keys();
    for (std::string& k : d_->prepared.keys()) out.push_back(std::move(k));
    return out;
}

OdbcBackend::~OdbcBackend() {
    d_->prepared.clear();  // statement handles before their connection
    SQLDisconnect(d_->dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, d_->dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, d_->env);
}

ServerKind OdbcBackend::kind() const {
    return d_->kind;
}

void OdbcBackend::executeNative(const std::string& sql) {
    d_->runNative(sql);
}

namespace {

// The type a parameter is read as on PostgreSQL: that of its value, or its declared one.
std::string postgresType(const BoundParam& p) {
    const bool value =
        !p.value.isNullOrEmpty() && !(p.value.type() == Type::String && p.value.toString().empty());
    if (!value && p.type == DataType::Unknown) return "NULL";  // written as the literal
    switch (value ? bindKind(p.value.type()) : bindKind(p.type)) {
        case BindKind::Integer:
        case BindKind::Decimal:
        case BindKind::Float:
            return "numeric";  // Oracle's NUMBER
        case BindKind::Date:
            return "timestamp";
        case BindKind::Blob:
            return "bytea";
        case BindKind::Text:
            return "text";
    }
    return "";
}

}  // namespace

ResultSet OdbcBackend::Impl::runOnPostgres(const std::string& sql, std::vector<BoundParam> params) {
    std::string key = sql;
    for (const BoundParam& p : params) key += '\x1f' + p.name + '\x1e' + postgresType(p);
    std::vector<std::string> statements;
    if (const std::vector<std::string>* hit = translations.find(key)) {
        if (hit->size() == 1) return run(hit->front(), params);
        statements = *hit;
    } else {
        dialect::ParamTypes types;
        for (const BoundParam& p : params) types.emplace_back(p.name, postgresType(p));
        dialect::ServerTranslation tr = dialect::translateForPostgres(sql, types);
        statements = std::move(tr.statements);
        if (tr.secret.empty()) {
            translations.put(key, statements);
        } else {
            // The key holds the password as written: nothing of it is kept.
            std::fill(key.begin(), key.end(), '\0');
            params.push_back({dialect::kRolePasswordParam, DataType::String, Value(tr.secret)});
            std::fill(tr.secret.begin(), tr.secret.end(), '\0');
        }
    }
    if (statements.size() == 1) return run(statements[0], params);
    if (statements.empty()) return {};
    // A block is one statement to Oracle: all its steps land, or none does.
    for (const std::string& step : statements)
        if (step == "COMMIT" || step == "ROLLBACK")
            throw Error("Oracle dialect: " + step + " inside a block is not run on the server");
    const bool own = !inBlock;
    if (own)
        setAutocommit(false);
    else
        runNative("SAVEPOINT korav_bloco");
    try {
        for (const std::string& step : statements) run(step, params);
    } catch (...) {
        if (own) {
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(uintptr_t(SQL_AUTOCOMMIT_ON)),
                              SQL_IS_UINTEGER);
            autocommit = true;
            if (endDropsPrepared) prepared.clear();
        } else {
            try {
                runNative("ROLLBACK TO SAVEPOINT korav_bloco");
            } catch (...) {
            }
        }
        throw;
    }
    if (own)
        endTransaction(SQL_COMMIT);
    else
        runNative("RELEASE SAVEPOINT korav_bloco");
    return {};
}

ResultSet OdbcBackend::execute(const std::string& sql, const std::vector<BoundParam>& params) {
    try {
        if (d_->kind == ServerKind::PostgreSQL) return d_->runOnPostgres(sql, params);
        return d_->run(sql, params);
    } catch (const DriverError& e) {
        // Not every driver names a dropped link as such: outside a commit block a probe tells.
        // (Inside one the server may refuse the probe for the failed statement's sake.)
        const bool lost = e.connectionLost() || (!d_->inBlock && !d_->answers());
        if (lost) d_->prepared.clear();  // nothing of a dead connection is used again
        if (e.connectionLost() || !lost) throw;
        throw DriverError(e.sqlState(), e.what(), true);
    }
}

ResultSet OdbcBackend::Impl::run(const std::string& sql, const std::vector<BoundParam>& params) {
    const bool keep = !isDefinition(sql) && !isSetRole(sql);
    bool reused = false;
    try {
        ResultSet rs = runOnce(sql, params, keep, reused);
        if (!keep) forgetDefinitions();  // DDL, or SET ROLE: what was prepared may have changed
        return rs;
    } catch (const DriverError& e) {
        // A plan prepared before another session changed a table's columns is refused ("cached
        // plan must not change result type"); in autocommit nothing ran, so it is prepared again.
        if (!reused || !autocommit || e.sqlState() != "0A000") throw;
    }
    return runOnce(sql, params, keep, reused);
}

ResultSet OdbcBackend::Impl::runOnce(const std::string& sql, const std::vector<BoundParam>& params,
                                     bool keep, bool& reused) {
    Impl* const d_ = this;
    // A handle is kept per text; each run binds its parameters afresh, whatever their types.
    const std::string& key = sql;
    Prepared once;
    Prepared* entry = keep ? prepared.find(key) : nullptr;
    reused = entry != nullptr;
    if (!entry) {
        once.text = positionalParameters(sql, once.names);
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &once.st), SQL_HANDLE_DBC, dbc,
              "ODBC: no statement could be allocated");
        if (keep) {
            if (!SQL_SUCCEEDED(
                    SQLPrepare(once.st, (SQLCHAR*)once.text.c_str(), SQLINTEGER(once.text.size()))))
                fail(SQL_HANDLE_STMT, once.st, "ODBC: prepare");
            entry = &prepared.put(key, std::move(once));
        } else {
            entry = &once;
        }
    }
    const SQLHSTMT st = entry->st;
    const std::vector<std::string>& names = entry->names;
    // After a run a kept handle is ready for the next one; one that failed is dropped.
    struct Done {
        Impl* impl;
        const std::string& key;
        SQLHSTMT st;
        bool kept;
        bool ok = false;
        ~Done() {
            if (!kept) return;
            if (ok) {
                SQLFreeStmt(st, SQL_CLOSE);
                SQLFreeStmt(st, SQL_RESET_PARAMS);
            } else {
                impl->prepared.erase(key);
            }
        }
    } done{this, key, st, keep};

    std::vector<Slot> slots(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const BoundParam* p = nullptr;
        for (const auto& bp : params)
            if (bp.name == names[i]) {
                p = &bp;
                break;
            }
        Slot& s = slots[i];
        const Value* v = boundValue(p);
        BindKind kind = bindKindOf(p);
        const bool oracle = d_->kind == ServerKind::Oracle;
        // An integer beyond 32 bits, and every number on Oracle, go as decimal text.
        if (kind == BindKind::Integer && v && v->type() != Type::Boolean) {
            s.integer = v->toInt64();
            if (s.integer < INT32_MIN || s.integer > INT32_MAX) kind = BindKind::Decimal;
        }
        if (kind == BindKind::Float && oracle) kind = BindKind::Decimal;
        const BindType& bt = kind == BindKind::Date && oracle ? oracleDate : bindTypes[int(kind)];
        SQLULEN size = bt.size;
        SQLSMALLINT digits = bt.digits;
        SQLPOINTER data = &s.int32;
        SQLLEN bufLen = 0;
        s.indicator = SQL_NULL_DATA;
        const std::string& name = names[i];
        if (v) {
            s.indicator = 0;
            switch (kind) {
                case BindKind::Integer:
                    s.int32 = v->type() == Type::Boolean ? (v->toBool() ? 1 : 0)
                                                         : static_cast<int32_t>(s.integer);
                    break;
                case BindKind::Decimal:
                    if (v->type() == Type::Integer || v->type() == Type::Int64) {
                        s.text = std::to_string(s.integer);
                        size = s.text.size() - (s.integer < 0 ? 1 : 0);
                        digits = 0;
                    } else {
                        const double number = v->toDouble();
                        if (!std::isfinite(number))
                            throw Error("ODBC: parameter :" + name + " is not a number");
                        s.text = decimalText(number, size, digits);
                    }
                    data = s.text.data();
                    s.indicator = bufLen = SQLLEN(s.text.size());
                    break;
                case BindKind::Float:
                    s.number = v->toDouble();
                    data = &s.number;
                    break;
                case BindKind::Date:
                    s.timestamp = toTimestamp(v->toDate());
                    if (s.timestamp.year < 1 || s.timestamp.year > 9999)
                        throw Error("ODBC: parameter :" + name +
                                    " holds a date outside the years 1 to 9999");
                    if (oracle) s.timestamp.fraction = 0;
                    data = &s.timestamp;
                    break;
                case BindKind::Blob:
                    s.bytes = v->toBlob();
                    data = s.bytes.data();
                    s.indicator = bufLen = SQLLEN(s.bytes.size());
                    size = std::max<SQLULEN>(1, s.bytes.size());
                    break;
                case BindKind::Text:
                    s.text = v->toString();
                    data = s.text.data();
                    s.indicator = bufLen = SQLLEN(s.text.size());
                    size = s.text.size();
                    break;
            }
        } else if (kind == BindKind::Decimal) {
            data = nullptr;
        }
        d_->check(SQLBindParameter(st, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, bt.cType, bt.sqlType,
                                   std::max<SQLULEN>(size, 1), digits, data, bufLen, &s.indicator),
                  SQL_HANDLE_STMT, st, "ODBC: bind");
    }

    SQLRETURN rc =
        keep ? SQLExecute(st)
             : SQLExecDirect(st, (SQLCHAR*)entry->text.c_str(), SQLINTEGER(entry->text.size()));
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) d_->fail(SQL_HANDLE_STMT, st, "ODBC: execute");

    ResultSet rs;
    SQLSMALLINT ncol = 0;
    d_->check(SQLNumResultCols(st, &ncol), SQL_HANDLE_STMT, st, "ODBC: columns");
    if (ncol == 0) {
        SQLLEN count = 0;
        if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(st, &count)) && count > 0)
            rs.rowsAffected = long(count);
        done.ok = true;
        return rs;
    }
    std::vector<SQLSMALLINT> types(size_t(ncol), 0);
    for (SQLSMALLINT c = 0; c < ncol; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLen = 0, nullable = 0, scale = 0;
        SQLULEN colSize = 0;
        d_->check(SQLDescribeCol(st, SQLUSMALLINT(c + 1), name, SQLSMALLINT(sizeof name), &nameLen,
                                 &types[size_t(c)], &colSize, &scale, &nullable),
                  SQL_HANDLE_STMT, st, "ODBC: describe");
        std::string n = reinterpret_cast<char*>(name);
        // Unquoted names come back upper-cased, as Oracle gives them; a server that folds them
        // to lower case (PostgreSQL) is read the same way.
        bool hasUpper = false;
        for (char ch : n) hasUpper = hasUpper || (ch >= 'A' && ch <= 'Z');
        Column col;
        col.name = hasUpper ? n : upper(n);
        const SQLSMALLINT t = types[size_t(c)];
        col.type = isDateType(t)      ? DataType::Date
                   : isNumericType(t) ? DataType::Float
                   : isBinaryType(t)  ? DataType::Blob
                                      : DataType::String;
        rs.columns.push_back(col);
    }
    while (true) {
        rc = SQLFetch(st);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) d_->fail(SQL_HANDLE_STMT, st, "ODBC: fetch");
        std::vector<Value>& row = rs.rows.emplace_back();
        row.reserve(size_t(ncol));
        for (SQLSMALLINT c = 0; c < ncol; ++c) {
            const SQLUSMALLINT ci = SQLUSMALLINT(c + 1);
            SQLLEN ind = 0;
            switch (rs.columns[size_t(c)].type) {
                case DataType::Float: {
                    // Oracle numbers reach the station as floating-point values.
                    double d = 0;
                    d_->check(SQLGetData(st, ci, SQL_C_DOUBLE, &d, 0, &ind), SQL_HANDLE_STMT, st,
                              "ODBC: read");
                    row.push_back(ind == SQL_NULL_DATA ? Value::null() : Value(d));
                    break;
                }
                case DataType::Date: {
                    SQL_TIMESTAMP_STRUCT ts{};
                    d_->check(SQLGetData(st, ci, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind),
                              SQL_HANDLE_STMT, st, "ODBC: read");
                    row.push_back(ind == SQL_NULL_DATA ? Value::null()
                                                       : Value::date(fromTimestamp(ts)));
                    break;
                }
                default: {
                    const bool binary = rs.columns[size_t(c)].type == DataType::Blob;
                    std::string buf;
                    char chunk[4096];
                    bool isNull = false;
                    while (true) {
                        SQLRETURN r = SQLGetData(st, ci, binary ? SQL_C_BINARY : SQL_C_CHAR, chunk,
                                                 sizeof chunk, &ind);
                        if (r == SQL_NO_DATA) break;
                        if (!SQL_SUCCEEDED(r)) d_->fail(SQL_HANDLE_STMT, st, "ODBC: read");
                        if (ind == SQL_NULL_DATA) {
                            isNull = true;
                            break;
                        }
                        const size_t room = binary ? sizeof chunk : sizeof chunk - 1;
                        const size_t got =
                            ind == SQL_NO_TOTAL || size_t(ind) > room ? room : size_t(ind);
                        buf.append(chunk, got);
                        if (r == SQL_SUCCESS) break;
                    }
                    if (isNull)
                        row.push_back(Value::null());
                    else if (binary)
                        row.push_back(
                            Value::blob(std::vector<unsigned char>(buf.begin(), buf.end())));
                    else
                        row.push_back(buf.empty() ? Value::null() : Value(std::move(buf)));
                }
            }
        }
    }
    done.ok = true;
    return rs;
}

void OdbcBackend::begin() {
    d_->setAutocommit(false);
    d_->inBlock = true;
}

void OdbcBackend::commit() {
    d_->endTransaction(SQL_COMMIT);
}

void OdbcBackend::rollback() {
    d_->endTransaction(SQL_ROLLBACK);
}

namespace {

// What a BYTE column's byte holds in an Oracle character set: one character in the one-byte
// sets, a UTF-8 byte otherwise (the other multi-byte sets take no more bytes than UTF-8 for the
// station's Latin texts).
ColumnSize::Unit byteUnitOf(const std::string& charset) {
    for (const char* one : {"US7", "WE8", "EE8", "NEE8", "CL8", "EL8", "IW8", "AR8", "TR8", "BLT8",
                            "NE8", "CEL8", "LA8", "VN8", "TH8", "IN8"})
        if (charset.rfind(one, 0) == 0) return ColumnSize::Unit::SingleBytes;
    return ColumnSize::Unit::Utf8Bytes;
}

}  // namespace

ColumnSize OdbcBackend::columnSize(const std::string& table, const std::string& column) {
    std::string schema, name = table;
    if (size_t dot = table.find('.'); dot != std::string::npos) {
        schema = table.substr(0, dot);
        name = table.substr(dot + 1);
    }
    auto lower = [](std::string s) {
        for (auto& c : s) c = char(std::tolower((unsigned char)c));
        return s;
    };
    // Oracle keeps unquoted names in upper case, PostgreSQL in lower case.
    const bool folded = d_->kind == ServerKind::PostgreSQL;
    schema = folded ? lower(schema) : upper(schema);
    name = folded ? lower(name) : upper(name);
    std::string col = folded ? lower(column) : upper(column);
    // The station asks for the same few columns on every box; the catalog is asked once.
    const std::string key = schema + '.' + name + '.' + col;
    if (auto it = d_->lengths.find(key); it != d_->lengths.end()) return it->second;
    ColumnSize size;
    bool found = false;
    if (d_->kind == ServerKind::Oracle) {
        // Oracle's catalog says whether a column counts bytes or characters, which the driver's
        // column list does not; a session that cannot read it cuts in bytes, the stricter.
        try {
            if (!d_->byteUnit) {
                ResultSet cs = d_->run(
                    "SELECT VALUE FROM NLS_DATABASE_PARAMETERS WHERE PARAMETER = "
                    "'NLS_CHARACTERSET'",
                    {});
                d_->byteUnit = cs.rows.empty() ? ColumnSize::Unit::Utf8Bytes
                                               : byteUnitOf(upper(cs.rows[0][0].toString()));
            }
            ResultSet rs = d_->run(
                "SELECT CHAR_LENGTH, CHAR_USED FROM ALL_TAB_COLUMNS WHERE OWNER = :DONO AND "
                "TABLE_NAME = :TABELA AND COLUMN_NAME = :COLUNA AND DATA_TYPE IN ('VARCHAR2', "
                "'CHAR', 'NVARCHAR2', 'NCHAR')",
                {{"DONO", DataType::String, Value(schema)},
                 {"TABELA", DataType::String, Value(name)},
                 {"COLUNA", DataType::String, Value(col)}});
            found = true;
            if (!rs.rows.empty() && rs.rows[0].size() == 2 && !rs.rows[0][0].isNullOrEmpty()) {
                size.length = int64_t(rs.rows[0][0].toDouble());
                size.unit = rs.rows[0][1].toString() == "C" ? ColumnSize::Unit::Characters
                                                            : *d_->byteUnit;
            }
        } catch (const DriverError& e) {
            if (e.connectionLost()) throw;
            size.unit = ColumnSize::Unit::Utf8Bytes;
        }
    }
    if (!found) {
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, d_->dbc, &st))) return size;
        if (SQL_SUCCEEDED(SQLColumns(st, nullptr, 0, (SQLCHAR*)schema.c_str(), SQL_NTS,
                                     (SQLCHAR*)name.c_str(), SQL_NTS, (SQLCHAR*)col.c_str(),
                                     SQL_NTS)) &&
            SQLFetch(st) == SQL_SUCCESS) {
            found = true;
            SQLSMALLINT type = 0;
            SQLINTEGER length = 0;
            SQLLEN ind = 0;
            SQLCHAR typeName[64] = {};
            SQLGetData(st, 5, SQL_C_SSHORT, &type, 0, &ind);
            SQLGetData(st, 6, SQL_C_CHAR, typeName, sizeof typeName, &ind);
            SQLGetData(st, 7, SQL_C_SLONG, &length, 0, &ind);
            // psqlODBC reports a varchar longer than its MaxVarcharSize (255) as a long text;
            // its type name still tells a sized text from an unlimited one (text, a CLOB).
            const std::string typeText = upper(reinterpret_cast<char*>(typeName));
            const bool sizedLong = (type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR) &&
                                   typeText.find("CHAR") != std::string::npos;
            if ((type == SQL_VARCHAR || type == SQL_CHAR || type == SQL_WVARCHAR ||
                 type == SQL_WCHAR || sizedLong) &&
                ind != SQL_NULL_DATA && length > 0)
                size.length = length;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    if (found && d_->lengths.size() < kCacheLimit) d_->lengths.emplace(key, size);
    return size;
}

}  // namespace db
