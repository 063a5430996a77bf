// A tiny ODBC driver for the tests, loaded by unixODBC from its path ("Driver=/path/to/it.so").
// It stands in for a server's driver in what the station's backend asks of one, names itself as
// the DBMS its connection string gives ("DBMS=Oracle"), records every parameter bind (C type,
// SQL type, size, digits and the value as text) and counts its live handles. On command it
// misbehaves: a statement holding "korav_falha" fails (42000), one holding "korav_queda" loses
// the connection (08S01, and the connection says it is dead). A SELECT gives one row of one
// integer column (1), anything else no rows.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The last error of one handle. An empty state means no error, and both SQLGetDiagRec and
// SQLGetDiagField test for exactly that.
struct Diag {
    std::string state, message;
};

// Every failure in this driver is stored on a statement, so the diag of an environment or a
// connection stays empty and a query on it finds no record.
struct Env {
    Diag diag;
};

struct Dbc {
    Diag diag;
    // Reported by SQLGetInfo as SQL_DBMS_NAME. This default stands when the connection string has
    // no DBMS entry.
    std::string dbms = "Recorder";
    bool connected = false;
    // Set by a "korav_queda" statement and not cleared afterwards, so it lasts as long as the
    // handle; a newly allocated connection starts alive.
    bool dead = false;
};

struct Stmt {
    Diag diag;
    // Borrowed from the SQLAllocHandle call and not owned. Statements of one connection share it,
    // which is how one statement's lost link reaches the others, and it has to outlive any prepare
    // or execute on them.
    Dbc* dbc;
    std::string sql;
    // One parameter binding. It holds the caller's pointers and no copy of the value, so the
    // buffers must still be alive when the statement is executed.
    struct Bound {
        SQLSMALLINT cType = 0, sqlType = 0, digits = 0;
        SQLULEN size = 0;
        SQLPOINTER value = nullptr;
        SQLLEN* indicator = nullptr;
    };
    // Indexed from 0 while ODBC numbers parameters from 1: parameter 3 is params[2]. Bindings stay
    // across executions until SQL_RESET_PARAMS.
    std::vector<Bound> params;
    int rows = 0;  // rows left to fetch
    bool hasColumn = false;
};

// Raised in SQLAllocHandle and lowered in SQLFreeHandle. They belong to the whole library and are
// atomic, since handles may be allocated and freed on several threads.
std::atomic<int> liveEnv{0}, liveDbc{0}, liveStmt{0};
// Guards record, which statements on any connection append to and the exported functions read and
// clear.
std::mutex recordMutex;
std::string record;

// Works byte by byte and keeps the length, so a position found in the lowered copy is valid in the
// original too; SQLDriverConnect relies on that. The cast to unsigned char is needed because
// tolower is undefined for negative values.
std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

// ODBC passes text as pointer and length, where SQL_NTS means null-terminated. A null pointer
// gives an empty string; any other length is taken as a byte count.
std::string text(SQLCHAR* s, SQLINTEGER len) {
    if (!s) return {};
    return len == SQL_NTS ? std::string(reinterpret_cast<char*>(s))
                          : std::string(reinterpret_cast<char*>(s), size_t(len));
}

// Stores the error for a later SQLGetDiagRec and returns SQL_ERROR, so a caller can record the
// failure and leave in one statement.
SQLRETURN fail(Diag& d, const char* state, const char* message) {
    d.state = state;
    d.message = message;
    return SQL_ERROR;
}

// Names a C type for the BIND lines of the record; a type without a case here is written as
// "other".
const char* cTypeName(SQLSMALLINT t) {
    switch (t) {
        case SQL_C_SLONG: return "SQL_C_SLONG";
        case SQL_C_SBIGINT: return "SQL_C_SBIGINT";
        case SQL_C_UBIGINT: return "SQL_C_UBIGINT";
        case SQL_C_DOUBLE: return "SQL_C_DOUBLE";
        case SQL_C_CHAR: return "SQL_C_CHAR";
        case SQL_C_TYPE_TIMESTAMP: return "SQL_C_TYPE_TIMESTAMP";
        case SQL_C_TYPE_DATE: return "SQL_C_TYPE_DATE";
        case SQL_C_BINARY: return "SQL_C_BINARY";
        default: return "other";
    }
}

const char* sqlTypeName(SQLSMALLINT t) {
    switch (t) {
        case SQL_INTEGER: return "SQL_INTEGER";
        case SQL_BIGINT: return "SQL_BIGINT";
        case SQL_DECIMAL: return "SQL_DECIMAL";
        case SQL_NUMERIC: return "SQL_NUMERIC";
        case SQL_DOUBLE: return "SQL_DOUBLE";
        case SQL_FLOAT: return "SQL_FLOAT";
        case SQL_VARCHAR: return "SQL_VARCHAR";
        case SQL_TYPE_TIMESTAMP: return "SQL_TYPE_TIMESTAMP";
        case SQL_TYPE_DATE: return "SQL_TYPE_DATE";
        case SQL_LONGVARBINARY: return "SQL_LONGVARBINARY";
        default: return "other";
    }
}

// The value of a bound parameter as the driver would read it.
std::string valueText(const Stmt::Bound& b) {
    // Has to come first: with SQL_NULL_DATA the value pointer may itself be null, and the cases
    // below dereference it.
    if (b.indicator && *b.indicator == SQL_NULL_DATA) return "NULL";
    char buf[64];
    switch (b.cType) {
        case SQL_C_SLONG:
            std::snprintf(buf, sizeof buf, "%d", *static_cast<SQLINTEGER*>(b.value));
            return buf;
        case SQL_C_SBIGINT:
            std::snprintf(buf, sizeof buf, "%lld", (long long)*static_cast<SQLBIGINT*>(b.value));
            return buf;
        case SQL_C_DOUBLE:
            // 17 significant digits are enough to tell any two doubles apart, so the record shows
            // the exact value bound: 0.1 appears as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", *static_cast<double*>(b.value));
            return buf;
        case SQL_C_TYPE_TIMESTAMP: {
            const auto* t = static_cast<SQL_TIMESTAMP_STRUCT*>(b.value);
            // The fraction of an ODBC timestamp counts nanoseconds, hence nine digits with leading
            // zeros: half a second is 500000000 and prints as .500000000, while 1000 prints as
            // .000001000.
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t->year, t->month,
                          t->day, t->hour, t->minute, t->second, t->fraction);
            return buf;
        }
        case SQL_C_CHAR:
        case SQL_C_BINARY: {
            // For text and bytes the indicator holds the length. Without one, or with SQL_NTS, the
            // value is read up to its terminating null.
            const SQLLEN n = b.indicator ? *b.indicator : SQL_NTS;
            const char* p = static_cast<const char*>(b.value);
            return n == SQL_NTS ? std::string(p) : std::string(p, size_t(n));
        }
        default:
            return "?";
    }
}

// Shared by SQLExecute and SQLExecDirect. It clears the old error, refuses a dead connection,
// records the statement with its bindings, then decides the outcome from the text. A statement
// refused on a dead connection leaves no trace in the record, while one that is made to fail does,
// since recording comes before those checks.
SQLRETURN execute(Stmt* s) {
    s->diag = {};
    if (s->dbc->dead) return fail(s->diag, "08S01", "Communication link failure");
    {
        // Held for the whole statement, so its EXEC line and its BIND lines stay together when
        // several threads execute at once. The block ends before the outcome is worked out, which
        // needs no lock.
        std::lock_guard lock(recordMutex);
        record += "EXEC " + s->sql + "\n";
        for (size_t i = 0; i < s->params.size(); ++i) {
            const Stmt::Bound& b = s->params[i];
            // A slot with C type 0 was never bound: it only exists because a higher parameter
            // number made the vector grow.
            if (!b.cType) continue;
            // An SQLINTEGER 42 bound as parameter 1 with size 10 and no digits gives "BIND 1
            // SQL_C_SLONG SQL_INTEGER 10 0 42". The values are read here, at execution, and not
            // when they were bound.
            record += "BIND " + std::to_string(i + 1) + " " + cTypeName(b.cType) + " " +
                      sqlTypeName(b.sqlType) + " " + std::to_string(b.size) + " " +
                      std::to_string(b.digits) + " " + valueText(b) + "\n";
        }
    }
    const std::string sql = lower(s->sql);
    if (sql.find("korav_queda") != std::string::npos) {
        // Marks the connection and not just this statement, so later prepares and executions on
        // any of its statements fail too, and SQL_ATTR_CONNECTION_DEAD answers true.
        s->dbc->dead = true;
        return fail(s->diag, "08S01", "Communication link failure");
    }
    // Only this execution fails; the connection stays usable. A text holding both words never gets
    // here, because the lost connection is tested first.
    if (sql.find("korav_falha") != std::string::npos)
        return fail(s->diag, "42000", "ORA-00942: table or view does not exist");
    // Leading blanks are skipped, so "  SELECT 1" has start 2 and counts as a query. The npos test
    // must precede compare, which throws for a position past the end, as with a blank statement.
    size_t start = sql.find_first_not_of(" \t\r\n");
    s->hasColumn = start != std::string::npos && sql.compare(start, 6, "select") == 0;
    s->rows = s->hasColumn ? 1 : 0;
    return SQL_SUCCESS;
}

// A text answer into the caller's buffer, as ODBC returns one: cut to the buffer, full length told.
SQLRETURN copiaTexto(const std::string& s, SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* len) {
    // snprintf always terminates the text within max: "Recorder" into a buffer of 4 leaves "Rec",
    // while len still reports 8, which tells the caller that it was cut.
    if (value && max > 0) std::snprintf(static_cast<char*>(value), size_t(max), "%s", s.c_str());
    if (len) *len = SQLSMALLINT(s.size());
    return SQL_SUCCESS;
}

// The type decides the cast, so it must match the handle. Other handle types give nullptr, which
// both callers check.
Diag* diagOf(SQLSMALLINT type, SQLHANDLE h) {
    switch (type) {
        case SQL_HANDLE_ENV: return &static_cast<Env*>(h)->diag;
        case SQL_HANDLE_DBC: return &static_cast<Dbc*>(h)->diag;
        case SQL_HANDLE_STMT: return &static_cast<Stmt*>(h)->diag;
        default: return nullptr;
    }
}

}  // namespace

extern "C" {

// What the tests read: the record of binds and statements, and the live handles of each kind.
__attribute__((visibility("default"))) const char* korav_gravador_registro() {
    // The caller gets a pointer into a copy private to its thread, so statements recorded
    // meanwhile cannot move the text under it. The pointer holds until the same thread calls
    // again.
    static thread_local std::string copy;
    std::lock_guard lock(recordMutex);
    copy = record;
    return copy.c_str();
}
__attribute__((visibility("default"))) void korav_gravador_limpa() {
    std::lock_guard lock(recordMutex);
    record.clear();
}
__attribute__((visibility("default"))) int korav_gravador_vivos(int type) {
    // Any type other than environment or connection gets the statement count.
    return type == SQL_HANDLE_ENV ? liveEnv.load()
           : type == SQL_HANDLE_DBC ? liveDbc.load()
                                    : liveStmt.load();
}

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out) {
    switch (type) {
        case SQL_HANDLE_ENV:
            *out = new Env;
            ++liveEnv;
            return SQL_SUCCESS;
        case SQL_HANDLE_DBC:
            *out = new Dbc;
            ++liveDbc;
            return SQL_SUCCESS;
        case SQL_HANDLE_STMT: {
            auto* s = new Stmt;
            s->dbc = static_cast<Dbc*>(input);
            *out = s;
            ++liveStmt;
            return SQL_SUCCESS;
        }
        default:
            return SQL_ERROR;
    }
}

// Deletes just the handle given: freeing a connection does not free its statements, so each must
// be freed on its own for the counts to return to zero.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
    switch (type) {
        case SQL_HANDLE_ENV:
            delete static_cast<Env*>(h);
            --liveEnv;
            return SQL_SUCCESS;
        case SQL_HANDLE_DBC:
            delete static_cast<Dbc*>(h);
            --liveDbc;
            return SQL_SUCCESS;
        case SQL_HANDLE_STMT:
            delete static_cast<Stmt*>(h);
            --liveStmt;
            return SQL_SUCCESS;
        default:
            return SQL_ERROR;
    }
}

// Attributes are accepted and dropped, here and in the connection and statement setters, so what
// is set cannot be read back.
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
    if (value) *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER,
                                    SQLINTEGER*) {
    auto* d = static_cast<Dbc*>(h);
    // The one connection attribute with a real answer, and how a caller learns that the link is
    // gone. The others read as 0.
    if (attr == SQL_ATTR_CONNECTION_DEAD && value)
        *static_cast<SQLUINTEGER*>(value) = d->dead ? SQL_CD_TRUE : SQL_CD_FALSE;
    else if (value)
        *static_cast<SQLUINTEGER*>(value) = 0;
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER, SQLPOINTER value, SQLINTEGER,
                                 SQLINTEGER*) {
    // The driver manager asks for the implicit descriptors: the statement stands for them.
    if (value) *static_cast<SQLPOINTER*>(value) = h;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC h, SQLHWND, SQLCHAR* in, SQLSMALLINT inLen,
                                   SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLen,
                                   SQLUSMALLINT) {
    auto* d = static_cast<Dbc*>(h);
    const std::string conn = text(in, inLen);
    const std::string l = lower(conn);
    // Searched in the lowered copy so that the key matches in any case, but cut from the original
    // to keep the name's spelling. In "DBMS=Oracle;X=1" p is 0 and end is 11, so 11 - 0 - 5 = 6
    // characters from position 5 give "Oracle"; without a semicolon the rest of the string is
    // taken.
    if (size_t p = l.find("dbms="); p != std::string::npos) {
        size_t end = conn.find(';', p);
        d->dbms = conn.substr(p + 5, end == std::string::npos ? std::string::npos : end - p - 5);
    }
    d->connected = true;
    if (out && outMax > 0) {
        std::snprintf(reinterpret_cast<char*>(out), size_t(outMax), "%s", conn.c_str());
    }
    if (outLen) *outLen = SQLSMALLINT(conn.size());
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                             SQLSMALLINT) {
    static_cast<Dbc*>(h)->connected = true;
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLDisconnect(SQLHDBC h) {
    static_cast<Dbc*>(h)->connected = false;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT what, SQLPOINTER value, SQLSMALLINT max,
                             SQLSMALLINT* len) {
    auto* d = static_cast<Dbc*>(h);
    auto str = [&](const std::string& s) { return copiaTexto(s, value, max, len); };
    switch (what) {
        case SQL_DBMS_NAME: return str(d->dbms);
        case SQL_DBMS_VER: return str("19.00.0000");
        case SQL_DRIVER_ODBC_VER: return str("03.52");
        case SQL_DRIVER_NAME: return str("odbc_gravador.so");
        case SQL_DRIVER_VER: return str("01.00.0000");
        case SQL_CURSOR_COMMIT_BEHAVIOR:
        case SQL_CURSOR_ROLLBACK_BEHAVIOR:
            // Says that open cursors survive a commit or rollback, in keeping with SQLEndTran,
            // which touches no statement.
            if (value) *static_cast<SQLUSMALLINT*>(value) = SQL_CB_PRESERVE;
            if (len) *len = sizeof(SQLUSMALLINT);
            return SQL_SUCCESS;
        default:
            // Items without a case answer zero, and only when the stated buffer size has room for
            // the 32-bit value.
            if (value && max >= SQLSMALLINT(sizeof(SQLUINTEGER)))
                *static_cast<SQLUINTEGER*>(value) = 0;
            if (len) *len = 0;
            return SQL_SUCCESS;
    }
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC, SQLUSMALLINT id, SQLUSMALLINT* supported) {
    if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
        // In the ODBC 3 form the array is a bitmap with one bit per function, so filling it with
        // 0xff marks every function as supported.
        std::memset(supported, 0xff, sizeof(SQLUSMALLINT) * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
    } else if (id == SQL_API_ALL_FUNCTIONS) {
        // The older form is an array of 100 entries, one per function, each true or false.
        std::fill(supported, supported + 100, SQLUSMALLINT(1));
    } else {
        *supported = SQL_TRUE;
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT max,
                                SQLSMALLINT* len) {
    Diag* d = diagOf(type, h);
    // A handle keeps at most one error, so record 2 and above give SQL_NO_DATA, which ends a
    // caller's loop over the records. Reading does not clear the error.
    if (!d || rec != 1 || d->state.empty()) return SQL_NO_DATA;
    // An SQLSTATE is five characters; the sixth byte is the terminating null.
    if (state) std::snprintf(reinterpret_cast<char*>(state), 6, "%s", d->state.c_str());
    if (native) *native = 0;
    if (message && max > 0)
        std::snprintf(reinterpret_cast<char*>(message), size_t(max), "%s", d->message.c_str());
    if (len) *len = SQLSMALLINT(d->message.size());
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT id,
                                  SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* len) {
    Diag* d = diagOf(type, h);
    if (!d) return SQL_ERROR;
    const bool has = !d->state.empty();
    // The record count is a header field, not part of a record, so it is answered before rec is
    // checked.
    if (id == SQL_DIAG_NUMBER) {
        if (value) *static_cast<SQLINTEGER*>(value) = has ? 1 : 0;
        return SQL_SUCCESS;
    }
    if (rec != 1 || !has) return SQL_NO_DATA;
    auto str = [&](const std::string& s) { return copiaTexto(s, value, max, len); };
    switch (id) {
        case SQL_DIAG_SQLSTATE: return str(d->state);
        case SQL_DIAG_MESSAGE_TEXT: return str(d->message);
        case SQL_DIAG_CLASS_ORIGIN:
        case SQL_DIAG_SUBCLASS_ORIGIN: return str("ISO 9075");
        case SQL_DIAG_CONNECTION_NAME:
        case SQL_DIAG_SERVER_NAME: return str("");
        default:
            if (value) *static_cast<SQLINTEGER*>(value) = 0;
            return SQL_SUCCESS;
    }
}

// Only stores the text for SQLExecute. Nothing is parsed or recorded, so a "korav_falha" statement
// prepares without error and fails when executed.
SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR* sql, SQLINTEGER len) {
    auto* s = static_cast<Stmt*>(h);
    s->diag = {};
    if (s->dbc->dead) return fail(s->diag, "08S01", "Communication link failure");
    s->sql = text(sql, len);
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
    return execute(static_cast<Stmt*>(h));
}
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR* sql, SQLINTEGER len) {
    auto* s = static_cast<Stmt*>(h);
    s->sql = text(sql, len);
    return execute(s);
}
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT h, SQLUSMALLINT n, SQLSMALLINT, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits,
                                   SQLPOINTER value, SQLLEN, SQLLEN* indicator) {
    auto* s = static_cast<Stmt*>(h);
    if (n == 0) return fail(s->diag, "07009", "Invalid descriptor index");
    // Parameters may be bound in any order. Binding number 3 first grows the vector to three,
    // leaving slots 1 and 2 with C type 0, which execute skips.
    if (s->params.size() < n) s->params.resize(n);
    s->params[n - 1] = {cType, sqlType, digits, size, value, indicator};
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT h, SQLSMALLINT* n) {
    *n = static_cast<Stmt*>(h)->hasColumn ? 1 : 0;
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLRowCount(SQLHSTMT, SQLLEN* n) {
    *n = 0;
    return SQL_SUCCESS;
}
// The column number is ignored, as a result has a single column: an integer named "X".
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT, SQLUSMALLINT, SQLCHAR* name, SQLSMALLINT max,
                                 SQLSMALLINT* len, SQLSMALLINT* type, SQLULEN* size,
                                 SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    if (name && max > 0) std::snprintf(reinterpret_cast<char*>(name), size_t(max), "X");
    if (len) *len = 1;
    if (type) *type = SQL_INTEGER;
    if (size) *size = 10;
    if (digits) *digits = 0;
    if (nullable) *nullable = SQL_NULLABLE;
    return SQL_SUCCESS;
}
// A SELECT sets rows to 1, so the first fetch succeeds and the second gives SQL_NO_DATA; executing
// again brings the row back.
SQLRETURN SQL_API SQLFetch(SQLHSTMT h) {
    auto* s = static_cast<Stmt*>(h);
    if (s->rows <= 0) return SQL_NO_DATA;
    --s->rows;
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetData(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT type, SQLPOINTER value, SQLLEN,
                             SQLLEN* ind) {
    if (type == SQL_C_DOUBLE) *static_cast<double*>(value) = 1;
    else if (type == SQL_C_SLONG) *static_cast<SQLINTEGER*>(value) = 1;
    if (ind) *ind = 0;
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT option) {
    auto* s = static_cast<Stmt*>(h);
    // Closing drops the unread row but keeps the text and the bindings, so a prepared statement
    // can be executed again without binding anew.
    if (option == SQL_CLOSE) s->rows = 0;
    if (option == SQL_RESET_PARAMS) s->params.clear();
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT h) {
    static_cast<Stmt*>(h)->rows = 0;
    return SQL_SUCCESS;
}
// Commit and rollback both succeed and add nothing to the record.
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) {
    return SQL_SUCCESS;
}
// The catalogue query finds no columns whatever table is asked for: the next SQLFetch gives
// SQL_NO_DATA. It is not written to the record either.
SQLRETURN SQL_API SQLColumns(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                             SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    auto* s = static_cast<Stmt*>(h);
    s->rows = 0;
    s->hasColumn = false;
    return SQL_SUCCESS;
}

}  // extern "C"
