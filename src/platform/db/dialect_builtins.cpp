// The Oracle built-ins and facilities the ERP's statements rely on, registered on an engine
// connection. Dates are day counts (day 0 = 30/12/1899, the time of day as the fraction); text is
// UTF-8 and positions count characters; an empty text is NULL, as Oracle has no empty string.
#include <sqlite3.h>

#include <QString>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/dialect.h"
#include "platform/db/value.h"

namespace db::dialect {
namespace {

// ---------------------------------------------------------------------------------------------
// Per-connection state: the session user, the clock offset, the sequences' current values.

// A column's declared type, as the schema writes Oracle's: VARCHAR2(n), NUMBER(p,s), DATE ...
struct ColumnType {
    // Other is what parseColumnType leaves for a declaration it does not recognise; fnColumn hands
    // a value for such a column back unchanged.
    enum Kind { Other, Text, Number, Date } kind = Other;
    std::string name;    // lower case, as the engine holds it
    int64_t length = 0;  // Text: the maximum (0: none)
    bool bytes = false;  // Text: the maximum counts bytes (VARCHAR2(n)), not characters
    // Stays 0 for a bare NUMBER and for FLOAT, REAL and DOUBLE; fnColumn reads 0 as "no declared
    // size" and then neither rounds nor checks the value.
    int precision = 0;   // Number: significant digits (0: none)
    int scale = 0;       // Number: digits after the point
};

// One remembered answer of findColumn. tables and column repeat the names that were asked for, so
// that an entry found by address can be compared with the text now at that address; table is the
// member of the list in which the column was found.
struct ColumnLookup {
    std::string tables, column;
    bool found = false;
    ColumnType type;
    std::string table;
};

// Lives as long as the connection and is reached by the SQL functions through their user data. The
// mutex guards user, currval, dateFormat, tables and lookups; the clock offset and the two NLS
// characters are atomics, so that functions run per row can read them without locking. The mutex
// is not recursive: no helper that locks it may be called while it is held.
struct ConnState {
    // The key of this state in registry(); destroyState needs it to find its own entry when all it
    // receives is the state pointer.
    sqlite3* db = nullptr;
    std::mutex mutex;
    std::string user = "KORAV";
    std::atomic<double> clockOffset{0.0};
    // Filled by fnNextval under the sequence's mapped name and read by fnCurrval. A sequence that
    // has not been advanced on this connection has no entry, which is how CURRVAL knows to refuse.
    std::unordered_map<std::string, int64_t> currval;
    // The session's NLS settings, Oracle's defaults until the session sets its own.
    std::atomic<char> dec{'.'};
    // Must differ from dec, and neither may be a digit; parseNls refuses other pairs before
    // setSessionNls stores them.
    std::atomic<char> group{','};
    std::string dateFormat = "DD-MON-RR";
    // Declared types of the tables' columns, read once per table.
    std::unordered_map<std::string, std::vector<struct ColumnType>> tables;
    // korav_column's answers by the address of its constant arguments' text (checked against the
    // text itself), as the engine drops a function's auxiliary data on every reset.
    std::unordered_map<const void*, struct ColumnLookup> lookups;
};

// A function-local static is built on first use and its construction is thread-safe, so
// connections may be set up from several threads without an initialisation step.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Maps a connection handle to its state for callers that hold only the sqlite3*, such as
// setSessionUser. Hold registryMutex() while touching it. The map does not own the states: the
// engine deletes them through destroyState.
std::unordered_map<sqlite3*, ConnState*>& registry() {
    static std::unordered_map<sqlite3*, ConnState*> r;
    return r;
}

// Runs when the connection closes (the engine destroys its functions' user data).
void destroyState(void* p) {
    // The entry leaves the registry before the state is deleted, so that a lookup by handle cannot
    // return a freed pointer. Comparing it->second with st leaves the entry alone if that handle
    // is now registered with a different state.
    auto* st = static_cast<ConnState*>(p);
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(st->db);
        if (it != registry().end() && it->second == st) registry().erase(it);
    }
    delete st;
}

// Returns null when installBuiltins has not run on this connection; the public functions each
// decide what that means, an error for the setters and a neutral answer for the queries.
ConnState* stateOf(sqlite3* db) {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(db);
    return it == registry().end() ? nullptr : it->second;
}

// The path used inside SQL functions: the state was given as user data at registration, so neither
// the registry nor its lock is needed for each call.
ConnState* stateOf(sqlite3_context* ctx) {
    return static_cast<ConnState*>(sqlite3_user_data(ctx));
}

// Relaxed order is enough because the character stands alone: no other data is published through
// it.
char decimalOf(sqlite3_context* ctx) {
    return stateOf(ctx)->dec.load(std::memory_order_relaxed);
}

// Returns a copy on purpose. parseDateModel keeps views into the model it reads, and a reference
// to the shared string could change under them once the lock is released.
std::string dateFormatOf(ConnState* st) {
    std::lock_guard<std::mutex> lock(st->mutex);
    return st->dateFormat;
}

// ---------------------------------------------------------------------------------------------
// Calendar.

constexpr int64_t kUnixEpochDay = 25569;  // 01/01/1970 as a day count

// Counts in years that begin in March, so the leap day falls at the end of the year and the month
// offsets are the same in every year. 01/01/1970 becomes year 1969, month index 10: era 4 gives
// 584388 days, the day within the era is 135080, their sum 719468 cancels the constant, and the
// result is 25569.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division in C++ truncates toward zero; subtracting 399 first makes it a floor for negative
    // years, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The days before a month counted from March, by integer arithmetic instead of a table: March
    // (0) gives 0, April (1) gives 31, January (10) gives 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + kUnixEpochDay;
}

// The inverse of daysFromCivil, through the same 400-year eras of 146097 days. The last line adds
// one to the year for January and February, which the March-based count holds as part of the year
// before.
void civilFromDays(int64_t dayCount, int& y, int& m, int& d) {
    int64_t z = dayCount - kUnixEpochDay + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365: one each 1460 days, less one
    // each 36524, and a last correction for the final day of the era, which would otherwise come
    // out as year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// 1900 is not a leap year, being divisible by 100 but not by 400; 2000 is.
bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must already be within 1 to 12, as it indexes the table without a check; parseDate validates
// the month before it asks.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// The defaults spell day 0 of the count, 30/12/1899 at midnight, so an untouched value is
// consistent with dayCount = 0.
struct DateParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
    int64_t dayCount = 0;
};

// Splits a day count into calendar and clock. The fraction is taken as a magnitude whatever the
// sign, so 1.25 is day 1 at 06:00 and -1.25 is day -1 at 06:00.
DateParts decodeDays(double v) {
    DateParts p;
    double whole = std::trunc(v);
    // Rounding to milliseconds absorbs the error of a fraction that is not exact in binary.
    // Cutting straight to seconds could turn a stored 10:00:00 into 09:59:59.
    int64_t ms = std::llround(std::fabs(v - whole) * 86400000.0);
    int64_t day = static_cast<int64_t>(whole);
    // A fraction just short of 1 can round up to a full day, which would give hour 24; it is
    // carried into the day instead, away from zero so that it follows the sign of v.
    if (ms >= 86400000) {
        ms -= 86400000;
        day += v < 0 ? -1 : 1;
    }
    p.dayCount = day;
    civilFromDays(day, p.year, p.month, p.day);
    const int64_t secs = ms / 1000;  // Oracle dates hold whole seconds
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    return p;
}

// Wall-clock time in the process's time zone as a day count. The nanoseconds are left out, so the
// value holds whole seconds as an Oracle DATE does.
double localNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm lt{};
    const time_t t = ts.tv_sec;
    localtime_r(&t, &lt);
    return static_cast<double>(daysFromCivil(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday)) +
           (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) / 86400.0;
}

// The one source of "now" for the dialect: SYSDATE reads it, and so do the defaults parseDate
// takes for a missing month or year, so a moved clock moves both.
double sysdate(const ConnState* st) {
    return localNow() + st->clockOffset.load();
}

// ---------------------------------------------------------------------------------------------
// Decimal digits of a number, for Oracle's decimal rounding and format models. A double is taken
// at 15 significant digits, so 2.675 rounds as the 2.675 that was written.

struct Dec {
    // Never left set on a zero value, see strip(), so the formatters cannot write "-0".
    bool neg = false;
    // Digit characters without a terminator; use them together with len. A double fills at most 15
    // of them and an int64_t at most 20 before the zeros are stripped.
    char dig[24] = {};
    int len = 0;  // 0: the value is zero
    int exp = 0;  // value = 0.dig x 10^exp

    // Dropping zeros at the right leaves the value as it was, because exp counts from the left
    // end: 1200 is "12" with exp 4. decRound, decTrunc and the comparisons of len with 0 rely on
    // digits being kept in this form.
    void strip() {
        while (len > 0 && dig[len - 1] == '0') --len;
        if (len == 0) neg = false;
    }
    // Reading outside the stored digits yields '0', which supplies both the zeros that strip()
    // removed and those between the point and the first digit. For 0.0025 ("25", exp -2)
    // fracDigit(0) and fracDigit(1) are '0' and fracDigit(2) is '2'.
    char at(int idx) const { return idx >= 0 && idx < len ? dig[idx] : '0'; }
    // 0 for values below 1, where exp is zero or negative, so 0.5 has no integer digit at all;
    // whether a leading 0 is written is left to the format model.
    int intDigits() const { return len == 0 ? 0 : std::max(0, exp); }
    // Integer digit k (0 = leftmost of intDigits()) and fraction digit j (0 = first after the
    // point).
    char intDigit(int k) const { return at(k); }
    char fracDigit(int j) const { return at(exp + j); }
};

// Zero, infinities and NaN come back as the empty Dec, which means zero; callers that must tell
// them apart test std::isfinite first. The digits come from "%.14e": 2.675 prints as
// 2.67500000000000e+00 and is kept as "2675" with exp 1.
Dec decOf(double v) {
    Dec d;
    d.neg = v < 0;
    if (v == 0 || !std::isfinite(v)) return Dec{};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    // d.dddddddddddddde+XX
    d.dig[d.len++] = buf[0];
    const char* p = buf + 2;
    while (*p && *p != 'e') d.dig[d.len++] = *p++;
    // The printed form has one digit before the point and Dec has none, hence the + 1.
    d.exp = std::atoi(p + 1) + 1;
    d.strip();
    return d;
}

// Takes the integer's own digits instead of passing through a double, so all 19 digits of a large
// value survive.
Dec decOf(int64_t v) {
    Dec d;
    d.neg = v < 0;
    // Negating the smallest int64_t directly would overflow; adding 1 before the negation and
    // again after it, in unsigned, reaches the same magnitude.
    uint64_t u = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    d.len = static_cast<int>(r.ptr - buf);
    std::memcpy(d.dig, buf, d.len);
    d.exp = d.len;
    if (u == 0) d.len = 0;
    d.strip();
    return d;
}

// Rounds half away from zero to `frac` digits after the point (negative: left of it).
void decRound(Dec& d, int frac) {
    if (d.len == 0) return;
    // How many of the stored digits lie left of the cut. For 2.675 (exp 1) to two places it is 3,
    // so dig[3] = '5' decides and "267" becomes "268".
    const int kept = d.exp + frac;
    // The cut lies at least one place left of the first digit, so the value is under a tenth of
    // the rounding unit and becomes zero. At kept == 0 the first digit still decides: 0.5 to no
    // places becomes 1, 0.4 becomes 0.
    if (kept < 0) {
        d = Dec{};
        return;
    }
    if (kept >= d.len) return;
    const bool up = d.dig[kept] >= '5';
    d.len = kept;
    if (up) {
        int i = d.len - 1;
        while (i >= 0 && d.dig[i] == '9') --i;
        // Every kept digit was 9, or none was kept: the carry creates a new leading digit and
        // moves the point, as when 9.99 to one place turns into "1" with exp 2, which is 10.
        if (i < 0) {
            d.dig[0] = '1';
            d.len = 1;
            d.exp += 1;
        } else {
            // The nines passed on the way are dropped by shortening len, since digits beyond len
            // read as '0'.
            d.dig[i]++;
            d.len = i + 1;
        }
    }
    d.strip();
}

// Cuts toward zero by dropping digits, with no carry. When kept is 0 or less there is no digit
// left of the cut and the result is zero: 0.9 to no places is 0.
void decTrunc(Dec& d, int frac) {
    if (d.len == 0) return;
    const int kept = d.exp + frac;
    if (kept <= 0) {
        d = Dec{};
        return;
    }
    if (kept < d.len) d.len = kept;
    d.strip();
}

// Goes back through text so that the result is the double nearest to the decimal digits; scaling
// by a power of ten would bring in an error of its own. "268" with exp 1 is read from "0.268e1".
double decToDouble(const Dec& d) {
    if (d.len == 0) return 0.0;
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%s0.%.*se%d", d.neg ? "-" : "", d.len, d.dig, d.exp);
    (void)n;
    return std::strtod(buf, nullptr);
}

// Writes no terminator and does not check the room in out; the 96 bytes of Text::buf hold its
// longest results, which are about 55 characters.
size_t plainNumberDot(double v, char* out);

// Oracle's text of a number without a model: "12", "1.5", ".5", "-.5", with the session's
// decimal character.
size_t plainNumber(double v, char* out, char dec = '.') {
    // Only the decimal point can be a '.', as no group characters are written, so replacing each
    // one found is enough to apply the session's character.
    const size_t n = plainNumberDot(v, out);
    if (dec != '.')
        for (size_t k = 0; k < n; ++k)
            if (out[k] == '.') out[k] = dec;
    return n;
}

size_t plainNumberDot(double v, char* out) {
    // An infinity is written as "~" or "-~", without digits, so parseNumber will not take it back
    // as a number.
    if (!std::isfinite(v)) {
        size_t n = 0;
        if (v < 0) out[n++] = '-';
        out[n++] = '~';
        return n;
    }
    // Whole values below 1e15 are exact in a double and within its 15 reliable digits, so they are
    // printed as integers without going through Dec.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        auto r = std::to_chars(out, out + 32, static_cast<int64_t>(v));
        return static_cast<size_t>(r.ptr - out);
    }
    const Dec d = decOf(v);
    if (d.len == 0) {
        out[0] = '0';
        return 1;
    }
    size_t n = 0;
    if (d.neg) out[n++] = '-';
    // Very large and very small values take the exponent form, which also bounds how many zeros
    // the plain form below may write. 1e41 has exp 42 and comes out as "1E+41".
    if (d.exp > 40 || d.exp < -38) {
        out[n++] = d.dig[0];
        if (d.len > 1) {
            out[n++] = '.';
            for (int k = 1; k < d.len; ++k) out[n++] = d.dig[k];
        }
        n += static_cast<size_t>(std::snprintf(out + n, 16, "E%+03d", d.exp - 1));
        return n;
    }
    // No digit is written here when exp is 0 or less, which yields Oracle's ".5" without a leading
    // zero. For 0.000015 ("15", exp -4) the next loop adds four zeros after the point, giving
    // ".000015".
    for (int k = 0; k < d.exp; ++k) out[n++] = d.at(k);
    if (d.len > d.exp) {
        out[n++] = '.';
        for (int k = d.exp; k < 0; ++k) out[n++] = '0';
        for (int k = std::max(0, d.exp); k < d.len; ++k) out[n++] = d.dig[k];
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Arguments.

bool nullish(sqlite3_value* v) {
    // The single test for Oracle's NULL used by the functions: a zero-length text counts, while a
    // zero-length blob does not.
    const int t = sqlite3_value_type(v);
    return t == SQLITE_NULL || (t == SQLITE_TEXT && sqlite3_value_bytes(v) == 0);
}

// The text form of an argument, without allocating: numbers are written into the buffer.
struct Text {
    // Points either into buf, for numbers, or into memory the engine owns, for texts and blobs. Do
    // not copy a Text: the copy's p would still point into the first one's buf. Read the argument
    // again instead, as extreme() does.
    const char* p = nullptr;
    size_t n = 0;
    char buf[96];
    std::string_view view() const { return {p, n}; }
};

// False for NULL and the empty text. Numbers are written with the decimal character given.
bool readText(sqlite3_value* v, Text& t, char dec = '.') {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            return false;
        case SQLITE_INTEGER: {
            // Integers are written directly, so they keep all their digits; only the FLOAT case
            // goes through the 15 digits of plainNumber.
            auto r = std::to_chars(t.buf, t.buf + sizeof t.buf, sqlite3_value_int64(v));
            t.p = t.buf;
            t.n = static_cast<size_t>(r.ptr - t.buf);
            return true;
        }
        case SQLITE_FLOAT:
            t.n = plainNumber(sqlite3_value_double(v), t.buf, dec);
            t.p = t.buf;
            return true;
        case SQLITE_BLOB:
            t.p = static_cast<const char*>(sqlite3_value_blob(v));
            t.n = static_cast<size_t>(sqlite3_value_bytes(v));
            return t.n != 0;
        default:
            t.p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            t.n = static_cast<size_t>(sqlite3_value_bytes(v));
            return t.n != 0;
    }
}

// Integers are kept apart from doubles so that keys and counters beyond 2^53 stay exact. isInt
// says which of i and d holds the value; real() converts when the kinds are mixed.
struct Num {
    bool isInt = true;
    int64_t i = 0;
    double d = 0;
    double real() const { return isInt ? static_cast<double>(i) : d; }
};

// Used for number texts, date texts and format models alike, so they agree on what counts as a
// blank; a no-break space is not one.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool parseNumberDot(std::string_view s, Num& out);

// Oracle's number text: blanks around, sign, digits with one decimal character (the session's),
// optional exponent.
bool parseNumber(std::string_view s, Num& out, char dec = '.') {
    if (dec == '.') return parseNumberDot(s, out);
    // With another decimal character a '.' is not part of a number, so "1.5" is refused when the
    // session uses a comma instead of being read with the wrong mark. The length limit keeps the
    // translated copy inside buf.
    if (s.find('.') != std::string_view::npos || s.size() > 120) return false;
    char buf[128];
    for (size_t k = 0; k < s.size(); ++k) buf[k] = s[k] == dec ? '.' : s[k];
    return parseNumberDot(std::string_view(buf, s.size()), out);
}

bool parseNumberDot(std::string_view s, Num& out) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    if (b == e) return false;
    s = s.substr(b, e - b);
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers while "." and a lone
    // sign are not. Each step only advances i; the text is accepted when i reaches the end, and
    // anything left over, as in "12abc", refuses it.
    size_t digits = 0;
    bool point = false, expo = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        expo = true;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t ed = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++ed;
        if (ed == 0) return false;
    }
    if (i != s.size()) return false;
    // std::from_chars does not accept a leading '+', so it is passed over here; a '-' stays.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const char* last = s.data() + s.size();
    // Plain digits stay an exact integer. If they do not fit in int64_t, from_chars reports it and
    // the text falls through to the double below.
    if (!point && !expo) {
        int64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
            out = Num{true, v, 0};
            return true;
        }
    }
    // strtod needs a terminated string and a view has no terminator. Texts of ordinary length are
    // copied to the stack; the std::string serves only longer ones.
    char buf[128];
    std::string big;
    const char* z;
    const size_t len = static_cast<size_t>(last - first);
    if (len < sizeof buf) {
        std::memcpy(buf, first, len);
        buf[len] = 0;
        z = buf;
    } else {
        big.assign(first, len);
        z = big.c_str();
    }
    out = Num{false, 0, std::strtod(z, nullptr)};
    return true;
}

// Null and Bad are kept apart because callers answer them differently: NULL in gives NULL out,
// while a text that is no number raises ORA-01722.
enum class Got { Null, Ok, Bad };

// The argument's own type decides: numbers pass through as they are, anything else is read as text
// and parsed. An empty text counts as Null, not Bad. dec has to be the session's character
// wherever the text follows NLS.
Got readNum(sqlite3_value* v, Num& out, char dec = '.') {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            return Got::Null;
        case SQLITE_INTEGER:
            out = Num{true, sqlite3_value_int64(v), 0};
            return Got::Ok;
        case SQLITE_FLOAT:
            out = Num{false, 0, sqlite3_value_double(v)};
            return Got::Ok;
        default: {
            Text t;
            if (!readText(v, t)) return Got::Null;
            return parseNumber(t.view(), out, dec) ? Got::Ok : Got::Bad;
        }
    }
}

const char* const kInvalidNumber = "ORA-01722: invalid number";

// Reads a numeric argument; on NULL sets a NULL result, on a bad text raises ORA-01722.
bool numArg(sqlite3_context* ctx, sqlite3_value* v, Num& out) {
    // When this returns false the SQL result is already set, to NULL or to an error, so the caller
    // must return at once without setting another.
    switch (readNum(v, out, decimalOf(ctx))) {
        case Got::Ok:
            return true;
        case Got::Null:
            sqlite3_result_null(ctx);
            return false;
        case Got::Bad:
            sqlite3_result_error(ctx, kInvalidNumber, -1);
            return false;
    }
    return false;
}

void resultNum(sqlite3_context* ctx, const Num& n) {
    if (n.isInt)
        sqlite3_result_int64(ctx, n.i);
    else
        sqlite3_result_double(ctx, n.d);
}

// Results are built in one buffer per thread, so a call allocates only what the engine copies.
std::string& scratch() {
    // Only one result may be under construction in the buffer per thread: a second call clears
    // what the first was building. It keeps its capacity between calls, which is what saves the
    // allocations.
    thread_local std::string buf;
    buf.clear();
    return buf;
}

// Every text result should leave through here so that none reaches SQL as an empty string.
// SQLITE_TRANSIENT makes the engine take its own copy, which scratch() and Text::buf need, as both
// are reused or gone after the call.
void resultText(sqlite3_context* ctx, const char* p, size_t n) {
    if (n == 0)
        sqlite3_result_null(ctx);  // Oracle: '' is NULL
    else
        sqlite3_result_text(ctx, p, static_cast<int>(n), SQLITE_TRANSIENT);
}

void resultText(sqlite3_context* ctx, std::string_view s) {
    resultText(ctx, s.data(), s.size());
}

// ---------------------------------------------------------------------------------------------
// UTF-8.

size_t charLen(unsigned char c) {
    // Derives the length from the lead byte alone; the bytes after it are not examined. A cut-off
    // character at the end can therefore claim more bytes than remain, and callers have to clamp.
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;  // a stray byte counts as one character
}

size_t charCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) i += charLen(static_cast<unsigned char>(s[i]));
    return n;
}

// Byte offset after skipping k characters from byte b.
size_t advance(std::string_view s, size_t b, int64_t k) {
    // Stops at the end of the text when k asks for more characters than there are, so the result
    // is usable as an offset for substr. A k of zero or less leaves b where it was.
    while (k > 0 && b < s.size()) {
        b += charLen(static_cast<unsigned char>(s[b]));
        --k;
    }
    return std::min(b, s.size());
}

// In a text for which this holds, bytes and characters coincide, so positions can be computed
// directly instead of walking from the start.
bool ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Brings positions and lengths into a range where sums such as count + p + 1 cannot overflow. The
// fraction is dropped toward zero, so 2.9 is 2 and -2.9 is -2; NaN, the only value unequal to
// itself, becomes 0.
int64_t clampCount(double v) {
    if (!(v == v)) return 0;
    if (v > 1e15) return static_cast<int64_t>(1e15);
    if (v < -1e15) return -static_cast<int64_t>(1e15);
    return static_cast<int64_t>(std::trunc(v));
}

// ---------------------------------------------------------------------------------------------
// NVL, NVL2, DECODE, GREATEST, LEAST.

void fnNvl(sqlite3_context* ctx, int, sqlite3_value** a) {
    // The chosen argument is passed on as it is, with its type, and is not converted to the type
    // of the first one.
    sqlite3_result_value(ctx, nullish(a[0]) ? a[1] : a[0]);
}

void fnNvl2(sqlite3_context* ctx, int, sqlite3_value** a) {
    sqlite3_result_value(ctx, nullish(a[0]) ? a[2] : a[1]);
}

bool numericType(sqlite3_value* v) {
    const int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// Two integers are compared exactly; as soon as one side is a double both are, which beyond 2^53
// can make neighbouring integers equal.
int compareNum(const Num& x, const Num& y) {
    if (x.isInt && y.isInt) return x.i < y.i ? -1 : (x.i > y.i ? 1 : 0);
    const double a = x.real(), b = y.real();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// DECODE matches NULL with NULL; a number with a text of the same number.
bool decodeMatch(sqlite3_value* x, sqlite3_value* y) {
    // NULL is settled first, as DECODE differs here from SQL's "=". Then 10 matches '10' because
    // one side is a number. If the text does not convert, both sides are compared as text and no
    // error is raised. Two texts are compared byte by byte, so '1.0' and '1' differ.
    const bool nx = nullish(x), ny = nullish(y);
    if (nx || ny) return nx && ny;
    if (numericType(x) || numericType(y)) {
        Num a, b;
        if (readNum(x, a) == Got::Ok && readNum(y, b) == Got::Ok) return compareNum(a, b) == 0;
    }
    Text a, b;
    readText(x, a);
    readText(y, b);
    return a.view() == b.view();
}

void fnDecode(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    if (argc < 3) {
        sqlite3_result_error(ctx, "ORA-00938: not enough arguments for function DECODE", -1);
        return;
    }
    // Walks search and result pairs from a[1]; an argument left without a partner is the default.
    // DECODE(x, 1, 'a', 2, 'b', 'c') has six arguments: pairs at 1 and 3, then i = 5 is the
    // default. With no default the answer is NULL.
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        if (decodeMatch(a[0], a[i])) {
            sqlite3_result_value(ctx, a[i + 1]);
            return;
        }
    }
    if (i < argc)
        sqlite3_result_value(ctx, a[i]);
    else
        sqlite3_result_null(ctx);
}

// GREATEST/LEAST compare as the first argument's kind: numbers numerically, texts as bytes.
void extreme(sqlite3_context* ctx, int argc, sqlite3_value** a, int want) {
    if (argc < 1) {
        sqlite3_result_error(ctx, "ORA-00938: not enough arguments for function", -1);
        return;
    }
    // A single NULL or empty argument makes the whole result NULL, so the loops below need not
    // consider it.
    for (int k = 0; k < argc; ++k)
        if (nullish(a[k])) {
            sqlite3_result_null(ctx);
            return;
        }
    if (numericType(a[0])) {
        Num best;
        readNum(a[0], best);
        for (int k = 1; k < argc; ++k) {
            Num n;
            if (readNum(a[k], n) != Got::Ok) {
                sqlite3_result_error(ctx, kInvalidNumber, -1);
                return;
            }
            // want is 1 for GREATEST and -1 for LEAST, the sign compareNum must return for n to
            // replace the best so far. On a tie the earlier argument stays.
            if (compareNum(n, best) == want) best = n;
        }
        resultNum(ctx, best);
        return;
    }
    int best = 0;
    Text bt;
    readText(a[0], bt);
    for (int k = 1; k < argc; ++k) {
        Text t;
        readText(a[k], t);
        const int c = t.view().compare(bt.view());
        if ((c > 0 ? 1 : (c < 0 ? -1 : 0)) == want) {
            best = k;
            // Read again instead of copied from t: for a number t.p points into t.buf, which ends
            // with this turn of the loop.
            readText(a[k], bt);
        }
    }
    Text r;
    readText(a[best], r);
    resultText(ctx, r.view());
}

void fnGreatest(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    extreme(ctx, argc, a, 1);
}
void fnLeast(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    extreme(ctx, argc, a, -1);
}

// ---------------------------------------------------------------------------------------------
// Text functions.

// Set membership by the character's bytes: valid UTF-8 only matches at character starts.
std::string_view trimLeft(std::string_view s, std::string_view set) {
    size_t b = 0;
    while (b < s.size()) {
        // Takes one whole character at a time, with its length clamped in case the text ends in
        // the middle of one. Testing single bytes could strip half of a multi-byte character that
        // shares a byte with the set.
        const size_t l = std::min(charLen(static_cast<unsigned char>(s[b])), s.size() - b);
        if (set.find(s.substr(b, l)) == std::string_view::npos) break;
        b += l;
    }
    return s.substr(b);
}

std::string_view trimRight(std::string_view s, std::string_view set) {
    size_t e = s.size();
    while (e > 0) {
        size_t b = e - 1;
        while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
        if (set.find(s.substr(b, e - b)) == std::string_view::npos) break;
        e = b;
    }
    return s.substr(0, e);
}

// Side is a pair of bits, so 3 runs both cuts. The set argument lists characters, not a word:
// TRIM('xyaxy', 'xy') gives 'a'. A NULL set gives NULL, and so does a text made up entirely of
// characters from the set.
template <int Side>  // 1 left, 2 right, 3 both
void fnTrim(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    Text s, set;
    if (!readText(a[0], s)) return sqlite3_result_null(ctx);
    std::string_view chars = " ";
    if (argc > 1) {
        if (!readText(a[1], set)) return sqlite3_result_null(ctx);
        chars = set.view();
    }
    std::string_view r = s.view();
    if (Side & 1) r = trimLeft(r, chars);
    if (Side & 2) r = trimRight(r, chars);
    resultText(ctx, r);
}

// Positions count characters from 1, and 0 is taken as 1. A negative position counts from the end:
// SUBSTR('abcdef', -3, 2) gives p = 6 - 3 + 1 = 4 and so 'de'. Starting beyond either end, or a
// length below 1, gives NULL.
void fnSubstr(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    Text s;
    Num pos, len;
    if (!readText(a[0], s)) return sqlite3_result_null(ctx);
    if (!numArg(ctx, a[1], pos)) return;
    if (argc > 2 && !numArg(ctx, a[2], len)) return;
    int64_t p = clampCount(pos.real());
    const std::string_view v = s.view();
    const bool plain = ascii(v);
    size_t b;
    if (p < 0) {
        const int64_t count = static_cast<int64_t>(plain ? v.size() : charCount(v));
        p = count + p + 1;
        if (p < 1) return sqlite3_result_null(ctx);
    }
    if (p == 0) p = 1;
    // Both branches clamp to the end of the text, so a start past it yields an empty piece, which
    // resultText turns into NULL.
    b = plain ? std::min(v.size(), static_cast<size_t>(p - 1)) : advance(v, 0, p - 1);
    size_t e = v.size();
    if (argc > 2) {
        const int64_t l = clampCount(len.real());
        if (l < 1) return sqlite3_result_null(ctx);
        e = plain ? std::min(v.size(), b + static_cast<size_t>(l)) : advance(v, b, l);
    }
    resultText(ctx, v.substr(b, e - b));
}

// Pure ASCII is converted byte by byte in the scratch buffer. Other text goes through QString,
// since accented letters need Unicode case rules and the result can differ in byte length from the
// input.
template <bool Upper>
void fnCase(sqlite3_context* ctx, int, sqlite3_value** a) {
    Text s;
    if (!readText(a[0], s)) return sqlite3_result_null(ctx);
    if (ascii(s.view())) {
        std::string& out = scratch();
        out.assign(s.p, s.n);
        for (char& c : out)
            c = static_cast<char>(Upper ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
        return resultText(ctx, out);
    }
    const QString q = QString::fromUtf8(s.p, static_cast<qsizetype>(s.n));
    const QByteArray r = (Upper ? q.toUpper() : q.toLower()).toUtf8();
    resultText(ctx, r.constData(), static_cast<size_t>(r.size()));
}

// Width counts characters. LPAD('abc', 8, 'xy') misses five: 'xy' twice, then one 'x' for the
// rest, giving 'xyxyxabc'. A text already at or over the width is cut to it from the left end, for
// LPAD as well as RPAD.
template <bool Left>
void fnPad(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    Text s, pad;
    Num width;
    if (!readText(a[0], s)) return sqlite3_result_null(ctx);
    if (!numArg(ctx, a[1], width)) return;
    std::string_view padding = " ";
    if (argc > 2) {
        if (!readText(a[2], pad)) return sqlite3_result_null(ctx);
        padding = pad.view();
    }
    const int64_t n = clampCount(width.real());
    if (n < 1) return sqlite3_result_null(ctx);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    // Checked before anything is built, so a huge width is refused by the engine's own length
    // limit instead of filling memory first. Passing -1 reads the limit without changing it.
    if (n > sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1)) return sqlite3_result_error_toobig(ctx);
    const std::string_view v = s.view();
    const int64_t count = static_cast<int64_t>(charCount(v));
    if (count >= n) return resultText(ctx, v.substr(0, advance(v, 0, n)));
    std::string& out = scratch();
    int64_t missing = n - count;
    if (!Left) out.append(v);
    // At least 1, because readText refuses an empty padding; the loop below depends on that to
    // come to an end.
    const int64_t padChars = static_cast<int64_t>(charCount(padding));
    while (missing > 0) {
        if (missing >= padChars) {
            out.append(padding);
            missing -= padChars;
        } else {
            out.append(padding.substr(0, advance(padding, 0, missing)));
            missing = 0;
        }
    }
    if (Left) out.append(v);
    resultText(ctx, out);
}

void fnLength(sqlite3_context* ctx, int, sqlite3_value** a) {
    // A blob has no characters, so its length is its size in bytes; an empty one gives NULL as an
    // empty text does.
    if (sqlite3_value_type(a[0]) == SQLITE_BLOB) {
        const int n = sqlite3_value_bytes(a[0]);
        return n ? sqlite3_result_int(ctx, n) : sqlite3_result_null(ctx);
    }
    Text s;
    if (!readText(a[0], s)) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, static_cast<int64_t>(charCount(s.view())));
}

void fnInstr(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    Text s, sub;
    // Search from character 1 for the first occurrence unless the arguments say otherwise.
    Num pos{true, 1, 0}, occ{true, 1, 0};
    for (int k = 0; k < argc; ++k)
        if (nullish(a[k])) return sqlite3_result_null(ctx);
    readText(a[0], s);
    readText(a[1], sub);
    if (argc > 2 && !numArg(ctx, a[2], pos)) return;
    if (argc > 3 && !numArg(ctx, a[3], occ)) return;
    const int64_t p = clampCount(pos.real());
    const int64_t o = clampCount(occ.real());
    if (o < 1) {
        sqlite3_result_error(ctx, "ORA-01428: argument is out of range", -1);
        return;
    }
    if (p == 0) return sqlite3_result_int(ctx, 0);
    const std::string_view v = s.view(), w = sub.view();
    size_t found = std::string_view::npos;
    if (p > 0) {
        // The search itself runs on byte offsets, which is sound for valid UTF-8 since a character
        // cannot match inside another; only the final offset is turned back into a character
        // position. Each further occurrence starts one character after the last, so matches may
        // overlap: INSTR('aaa', 'aa', 1, 2) is 2.
        size_t from = advance(v, 0, p - 1);
        for (int64_t k = 0; k < o; ++k) {
            found = v.find(w, from);
            if (found == std::string_view::npos) break;
            from = advance(v, found, 1);
        }
    } else {
        const int64_t count = static_cast<int64_t>(charCount(v));
        // A negative position searches backwards. In INSTR('abcabc', 'abc', -1) the count is 6, so
        // matches may begin at character 5 or before; the one at offset 3 is found and the answer
        // is 4. Asking for the second occurrence goes on from offset 2 and gives 1.
        const int64_t startChar = count + p;  // 0-based character where a match may begin at most
        if (startChar < 0) return sqlite3_result_int(ctx, 0);
        size_t from = advance(v, 0, startChar);
        for (int64_t k = 0; k < o; ++k) {
            found = v.rfind(w, from);
            if (found == std::string_view::npos || k + 1 == o) break;
            // There is nothing left of offset 0, and found - 1 would wrap around to a huge
            // position and find the same match again.
            if (found == 0) {
                found = std::string_view::npos;
                break;
            }
            from = found - 1;
        }
    }
    if (found == std::string_view::npos) return sqlite3_result_int(ctx, 0);
    sqlite3_result_int64(ctx, static_cast<int64_t>(charCount(v.substr(0, found))) + 1);
}

void fnReplace(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    Text s, what, with;
    if (!readText(a[0], s)) return sqlite3_result_null(ctx);
    // An empty search text leaves the subject as it is. Returning here also guarantees that w has
    // a length, without which the loop below would not advance.
    if (!readText(a[1], what)) return resultText(ctx, s.view());
    const bool hasWith = argc > 2 && readText(a[2], with);
    const std::string_view v = s.view(), w = what.view();
    // With two arguments, or a NULL replacement, the matches are simply removed.
    const std::string_view r = hasWith ? with.view() : std::string_view{};
    std::string& out = scratch();
    size_t from = 0;
    for (;;) {
        const size_t f = v.find(w, from);
        if (f == std::string_view::npos) break;
        out.append(v.substr(from, f - from));
        out.append(r);
        from = f + w.size();
    }
    out.append(v.substr(from));
    resultText(ctx, out);
}

void fnChr(sqlite3_context* ctx, int, sqlite3_value** a) {
    Num n;
    if (!numArg(ctx, a[0], n)) return;
    const int64_t c = clampCount(n.real());
    if (c < 0 || c > 255) {
        sqlite3_result_error(ctx, "ORA-01428: argument is out of range", -1);
        return;
    }
    // The session's character set is Latin-1 on the ERP's side; the engine keeps UTF-8.
    char buf[2];
    size_t len = 1;
    if (c < 0x80) {
        buf[0] = static_cast<char>(c);
    } else {
        // Code points 0x80 to 0xFF take two bytes in UTF-8. CHR(231) becomes 0xC3 0xA7: 231 >> 6
        // is 3, and the low six bits are 0x27.
        buf[0] = static_cast<char>(0xC0 | (c >> 6));
        buf[1] = static_cast<char>(0x80 | (c & 0x3F));
        len = 2;
    }
    if (c == 0) return sqlite3_result_text(ctx, buf, 1, SQLITE_TRANSIENT);
    resultText(ctx, buf, len);
}

// a || b || c: NULL operands are skipped; nothing at all is NULL.
void fnConcat(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    // Numbers are written with the session's decimal character before they are joined. readText
    // does not use scratch(), so the buffer stays valid through the loop.
    std::string& out = scratch();
    for (int k = 0; k < argc; ++k) {
        Text t;
        if (readText(a[k], t, decimalOf(ctx))) out.append(t.p, t.n);
    }
    resultText(ctx, out);
}

// ---------------------------------------------------------------------------------------------
// Numbers.

void fnRound(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    Num n, digits{true, 0, 0};
    // A text as second argument can only be a number here, as in ROUND(x, '2'). Any other text
    // would be a date model, which ROUND does not take, and is reported as one.
    if (argc > 1 && sqlite3_value_type(a[1]) == SQLITE_TEXT) {
        Num probe;
        if (readNum(a[1], probe) != Got::Ok) {
            sqlite3_result_error(ctx, "ORA-01821: date format not recognized", -1);
            return;
        }
    }
    if (!numArg(ctx, a[0], n)) return;
    if (argc > 1 && !numArg(ctx, a[1], digits)) return;
    // The limits go past the exponent range of a double, so they change no result, while keeping
    // d.exp + frac in decRound far from overflow.
    const int64_t d = std::clamp<int64_t>(clampCount(digits.real()), -400, 400);
    if (n.isInt) {
        if (d >= 0) return sqlite3_result_int64(ctx, n.i);
        if (d < -18) return sqlite3_result_int(ctx, 0);
        int64_t p = 1;
        for (int64_t k = 0; k < -d; ++k) p *= 10;
        const __int128 v = n.i;
        // Worked in 128 bits because the magnitude of the smallest integer and the added half unit
        // can pass int64_t. ROUND(1250, -2): p = 100, (1250 + 50) / 100 * 100 = 1300; the sign is
        // put back afterwards, so halves round away from zero on both sides.
        const __int128 mag = v < 0 ? -v : v;
        const __int128 r = (mag + p / 2) / p * p;
        const __int128 s = v < 0 ? -r : r;
        if (s > INT64_MAX || s < INT64_MIN)
            return sqlite3_result_double(ctx, static_cast<double>(s));
        return sqlite3_result_int64(ctx, static_cast<int64_t>(s));
    }
    if (!std::isfinite(n.d)) return sqlite3_result_double(ctx, n.d);
    Dec x = decOf(n.d);
    decRound(x, static_cast<int>(d));
    sqlite3_result_double(ctx, decToDouble(x));
}

// Sets the SQL result itself, to the date or to ORA-01821, so the caller has nothing to add.
// Blanks in the model are ignored and case does not matter. The calendar units go through the
// first day of the month, quarter or year; the clock units add whole hours or minutes back to the
// day.
bool truncDate(sqlite3_context* ctx, double v, std::string_view model) {
    std::string m;
    for (char c : model)
        if (!isBlank(c)) m += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    DateParts p = decodeDays(v);
    double r;
    if (m == "DD" || m == "DDD" || m == "J") {
        r = static_cast<double>(p.dayCount);
    } else if (m == "MM" || m == "MON" || m == "MONTH" || m == "RM") {
        r = static_cast<double>(daysFromCivil(p.year, p.month, 1));
    } else if (m == "YYYY" || m == "YYY" || m == "YY" || m == "Y" || m == "YEAR" || m == "SYYYY" ||
               m == "SYEAR") {
        r = static_cast<double>(daysFromCivil(p.year, 1, 1));
    } else if (m == "Q") {
        // Integer division finds the quarter's first month: for August (8 - 1) / 3 * 3 + 1 = 7.
        r = static_cast<double>(daysFromCivil(p.year, (p.month - 1) / 3 * 3 + 1, 1));
    } else if (m == "HH" || m == "HH12" || m == "HH24") {
        r = static_cast<double>(p.dayCount) + p.hour / 24.0;
    } else if (m == "MI") {
        r = static_cast<double>(p.dayCount) + (p.hour * 60 + p.minute) / 1440.0;
    } else if (m == "D" || m == "DY" || m == "DAY") {
        // The days since the last Sunday. Day 0, a Saturday, gives 6, and day 1 gives 0. The
        // remainder of a negative count is negative, and the added 7 keeps the sum positive before
        // the final % 7.
        const int64_t sunday0 = ((p.dayCount % 7) + 7 + 6) % 7;  // 30/12/1899 was a Saturday
        r = static_cast<double>(p.dayCount - sunday0);
    } else {
        sqlite3_result_error(ctx, "ORA-01821: date format not recognized", -1);
        return false;
    }
    sqlite3_result_double(ctx, r);
    return true;
}

// TRUNC(n[, digits]) toward zero; TRUNC(date[, model]) on day counts.
void fnTrunc(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    Num n, digits{true, 0, 0};
    // A text second argument separates the two meanings of TRUNC: if it reads as a number it is a
    // digit count, otherwise it is a date model. Without it dates and numbers need no distinction,
    // since dropping the fraction of a day count is truncating it to midnight.
    if (argc > 1 && sqlite3_value_type(a[1]) == SQLITE_TEXT) {
        Num probe;
        if (readNum(a[1], probe) != Got::Ok) {
            if (!numArg(ctx, a[0], n)) return;
            Text model;
            readText(a[1], model);
            truncDate(ctx, n.real(), model.view());
            return;
        }
    }
    if (!numArg(ctx, a[0], n)) return;
    if (argc > 1 && !numArg(ctx, a[1], digits)) return;
    const int64_t d = std::clamp<int64_t>(clampCount(digits.real()), -400, 400);
    if (n.isInt) {
        if (d >= 0) return sqlite3_result_int64(ctx, n.i);
        // From 10^19 on the unit is larger than any int64_t, so the result is 0; returning here
        // also keeps p, at most 10^18, from overflowing.
        if (d < -18) return sqlite3_result_int(ctx, 0);
        int64_t p = 1;
        for (int64_t k = 0; k < -d; ++k) p *= 10;
        return sqlite3_result_int64(ctx, n.i / p * p);
    }
    // Cutting to a whole number needs no decimal digits. Otherwise Dec is used so that 2.675 to
    // two places is cut as written, to 2.67.
    if (d == 0 || !std::isfinite(n.d)) return sqlite3_result_double(ctx, std::trunc(n.d));
    Dec x = decOf(n.d);
    decTrunc(x, static_cast<int>(d));
    sqlite3_result_double(ctx, decToDouble(x));
}

void fnMod(sqlite3_context* ctx, int, sqlite3_value** a) {
    Num m, n;
    if (!numArg(ctx, a[0], m) || !numArg(ctx, a[1], n)) return;
    if (m.isInt && n.isInt) {
        // Oracle defines MOD(m, 0) as m, so a zero divisor is no error here as it is in fnArith.
        // The result takes the sign of the first operand: MOD(-7, 3) is -1.
        if (n.i == 0) return sqlite3_result_int64(ctx, m.i);
        // The answer is 0 for every m, and returning it avoids dividing the smallest integer by
        // -1, which overflows.
        if (n.i == -1) return sqlite3_result_int(ctx, 0);
        return sqlite3_result_int64(ctx, m.i % n.i);
    }
    const double y = n.real();
    if (y == 0) return sqlite3_result_double(ctx, m.real());
    sqlite3_result_double(ctx, std::fmod(m.real(), y));
}

void fnAbs(sqlite3_context* ctx, int, sqlite3_value** a) {
    Num n;
    if (!numArg(ctx, a[0], n)) return;
    if (n.isInt) {
        // The magnitude of the smallest integer does not fit in int64_t, so this one value is
        // returned as a double.
        if (n.i == INT64_MIN) return sqlite3_result_double(ctx, -static_cast<double>(n.i));
        return sqlite3_result_int64(ctx, n.i < 0 ? -n.i : n.i);
    }
    sqlite3_result_double(ctx, std::fabs(n.d));
}

// Integers are returned as they came; only doubles are rounded, down for FLOOR and up for CEIL, so
// FLOOR(-1.5) is -2 and CEIL(-1.5) is -1.
template <bool Floor>
void fnFloorCeil(sqlite3_context* ctx, int, sqlite3_value** a) {
    Num n;
    if (!numArg(ctx, a[0], n)) return;
    if (n.isInt) return sqlite3_result_int64(ctx, n.i);
    sqlite3_result_double(ctx, Floor ? std::floor(n.d) : std::ceil(n.d));
}

// ---------------------------------------------------------------------------------------------
// NLS_NUMERIC_CHARACTERS: decimal character then group character.

struct NumericChars {
    char dec = '.';
    char group = ',';
};

// Reads the pair from a text such as NLS_NUMERIC_CHARACTERS = ',.' which gives dec ',' and group
// '.'. The key is found in any case and at any place, with optional blanks around '='. out keeps
// its previous characters when the key is absent, so callers fill it with the session's first.
bool parseNls(std::string_view s, NumericChars& out) {
    static constexpr std::string_view key = "NLS_NUMERIC_CHARACTERS";
    size_t at = std::string_view::npos;
    for (size_t i = 0; i + key.size() <= s.size(); ++i) {
        bool eq = true;
        for (size_t k = 0; k < key.size() && eq; ++k)
            eq = std::toupper(static_cast<unsigned char>(s[i + k])) == key[k];
        if (eq) {
            at = i;
            break;
        }
    }
    if (at == std::string_view::npos) return true;  // other NLS settings change nothing here
    size_t i = at + key.size();
    while (i < s.size() && isBlank(s[i])) ++i;
    if (i >= s.size() || s[i] != '=') return false;
    ++i;
    while (i < s.size() && isBlank(s[i])) ++i;
    // Requires the opening quote, exactly two characters and a closing quote of the same kind;
    // this test keeps s[i + 3] inside the text.
    if (i + 3 >= s.size()) return false;
    const char q = s[i];
    if ((q != '\'' && q != '"') || s[i + 3] != q) return false;
    out.dec = s[i + 1];
    out.group = s[i + 2];
    // The two characters must differ and neither may be a digit, or a formatted number could not
    // be read back.
    return out.dec != out.group && !std::isdigit(static_cast<unsigned char>(out.dec)) &&
           !std::isdigit(static_cast<unsigned char>(out.group));
}

const char* const kBadNls = "ORA-12702: invalid NLS parameter string used in SQL function";
const char* const kBadNumberModel = "ORA-01481: invalid number format model";

// ---------------------------------------------------------------------------------------------
// Number format models: 0 9 D G . , and FM as Oracle takes them; and the picture #,##0.00 of the
// layouts (# an optional digit, 0 a digit always written, "," grouping by thousands, "." the
// decimal mark, both written with the NLS characters, the integer part never overflowing).

bool isNumericModel(std::string_view m) {
    // Decides for TO_CHAR whether a model is for numbers or for dates. No date element contains 0,
    // 9 or #, the digits in HH24 and HH12 included, and quoted literals are skipped because they
    // may hold any character.
    bool quoted = false;
    for (char c : m) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '0' || c == '9' || c == '#')) return true;
    }
    return false;
}

bool formatPicture(const Num& value, std::string_view model, NumericChars nls, std::string& out,
                   const char*& err) {
    // Reads the picture into counts. With #,##0.00 that is one compulsory integer digit, two
    // decimals and grouping on, so 1234.5 gives "1,234.50", or "1.234,50" when the session's
    // characters are ",.". Where the commas stand does not matter, as grouping is by thousands.
    int intZeros = 0, fracPositions = 0;
    bool grouped = false, decimal = false;
    char fracKind[64];
    for (char c : model) {
        if (c == '.') {
            if (decimal) {
                err = kBadNumberModel;
                return false;
            }
            decimal = true;
        } else if (c == ',' && !decimal) {
            grouped = true;
        } else if ((c == '0' || c == '#') && fracPositions < 64) {
            if (decimal)
                fracKind[fracPositions++] = c;
            else if (c == '0' || intZeros > 0)
                ++intZeros;  // from the first 0 on every position is written
        } else {
            err = kBadNumberModel;
            return false;
        }
    }
    Dec d = value.isInt ? decOf(value.i) : decOf(value.d);
    decRound(d, fracPositions);
    out.clear();
    if (d.neg && d.len > 0) out.push_back('-');
    const int have = d.intDigits();
    // Zeros fill the left up to the compulsory digits, and a longer integer part is written in
    // full.
    const int width = std::max(have, intZeros);
    for (int k = 0; k < width; ++k) {
        const int fromLeft = k - (width - have);
        out.push_back(fromLeft < 0 ? '0' : d.intDigit(fromLeft));
        const int left = width - 1 - k;  // digits still to write
        if (grouped && left > 0 && left % 3 == 0) out.push_back(nls.group);
    }
    int keep = fracPositions;
    while (keep > 0 && fracKind[keep - 1] == '#' && d.fracDigit(keep - 1) == '0') --keep;
    if (keep > 0) out.push_back(nls.dec);
    for (int j = 0; j < keep; ++j) out.push_back(d.fracDigit(j));
    // Zero under a picture of only # writes no digit at all; one 0 stands in for it.
    if (out.empty() || out == "-") out = "0";
    return true;
}

bool formatNumberModel(const Num& value, std::string_view model, NumericChars nls, std::string& out,
                       const char*& err) {
    // The presence of '#' selects the layouts' picture; Oracle's own elements are read below in
    // two steps. The model is first sorted into integer and fraction positions, then the digits
    // are laid over them from the left.
    if (model.find('#') != std::string_view::npos)
        return formatPicture(value, model, nls, out, err);
    constexpr int kMax = 64;
    char intKind[kMax];   // '0' '9' or 'G'
    char intSep[kMax];    // the group character to write
    char fracKind[kMax];  // '0' or '9'
    int ni = 0, nf = 0, modelLen = 0;
    bool fm = false, decimal = false;
    char decChar = nls.dec;
    for (size_t i = 0; i < model.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(model[i])));
        if (c == 'F' && i + 1 < model.size() &&
            std::toupper(static_cast<unsigned char>(model[i + 1])) == 'M') {
            fm = true;
            ++i;
            continue;
        }
        // Checked before each element is stored, which bounds the three arrays; a longer model is
        // refused.
        if (ni >= kMax || nf >= kMax) {
            err = kBadNumberModel;
            return false;
        }
        ++modelLen;
        if (c == '0' || c == '9') {
            const char kind = c == '0' ? '0' : '9';
            if (decimal)
                fracKind[nf++] = kind;
            else
                intKind[ni++] = kind;
        } else if (c == 'D' || c == '.') {
            if (decimal) {
                err = kBadNumberModel;
                return false;
            }
            decimal = true;
            // The letter D takes the NLS decimal character while '.' is written literally; the
            // same holds for G and ','.
            decChar = c == 'D' ? nls.dec : '.';
        } else if (c == 'G' || c == ',') {
            if (decimal) {
                err = kBadNumberModel;
                return false;
            }
            intSep[ni] = c == 'G' ? nls.group : ',';
            intKind[ni++] = 'G';
        } else {
            err = kBadNumberModel;
            return false;
        }
    }
    // firstZero is the position, counted in digits from the left, from which zeros must be
    // written. In 9G990D00 there are four integer digits and firstZero is 3, so 5 shows as "5.00"
    // behind blanks and 0.5 as "0.50".
    int digitsI = 0, firstZero = -1;
    for (int k = 0; k < ni; ++k) {
        if (intKind[k] == 'G') continue;
        if (intKind[k] == '0' && firstZero < 0) firstZero = digitsI;
        ++digitsI;
    }
    if (firstZero < 0) firstZero = digitsI;
    Dec d = value.isInt ? decOf(value.i) : decOf(value.d);
    // Rounding comes before the width check, because it can add a digit: 9.99 under 9.9 becomes
    // 10.0 and no longer fits.
    decRound(d, nf);
    const bool neg = d.neg && d.len > 0;
    const int have = d.intDigits();
    // A number too wide for its model is no error: the whole field is filled with '#', one for
    // each model character outside FM plus one for the sign's place.
    if (have > digitsI) {
        out.assign(static_cast<size_t>(modelLen + 1), '#');
        return true;
    }
    out.clear();
    out.push_back(' ');  // the sign's place
    bool printedAny = false;
    int p = 0;  // digit position from the left
    const size_t intStart = out.size();
    for (int k = 0; k < ni; ++k) {
        if (intKind[k] == 'G') {
            // A group character before the first printed digit becomes a blank, so the field keeps
            // its width.
            out.push_back(printedAny ? intSep[k] : ' ');
            continue;
        }
        // Positions are matched from the right by power of ten. With digitsI = 4 and a two-digit
        // number, p = 2 gives r = 1, which is the number's leftmost digit; p = 0 and 1 have no
        // digit and are blank or '0' depending on firstZero.
        const int r = digitsI - 1 - p;  // its power of ten
        const bool has = r < have;
        const bool printed = has || p >= firstZero;
        out.push_back(printed ? (has ? d.intDigit(have - 1 - r) : '0') : ' ');
        printedAny = printedAny || printed;
        ++p;
    }
    if (!printedAny && nf == 0 && digitsI > 0) {
        // Zero with only 9s: Oracle still writes one 0.
        for (size_t k = out.size(); k > intStart; --k)
            if (out[k - 1] == ' ') {
                out[k - 1] = '0';
                break;
            }
    }
    int keep = nf;
    // FM removes trailing zeros only from '9' positions, so FM990.09 still writes both decimals of
    // 1.
    if (fm)
        while (keep > 0 && fracKind[keep - 1] == '9' && d.fracDigit(keep - 1) == '0') --keep;
    if (decimal) out.push_back(decChar);
    for (int j = 0; j < keep; ++j) out.push_back(d.fracDigit(j));
    size_t first = 0;
    while (first < out.size() && out[first] == ' ') ++first;
    if (fm) {
        out.erase(0, first);
        if (neg) out.insert(out.begin(), '-');
    } else if (neg) {
        // The minus goes directly before the first written character. out starts with a blank kept
        // for the sign, so first is at least 1 here.
        out[first - 1] = '-';
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Date format models.

enum class DE {
    Lit,
    Quoted,
    YYYY,
    YYY,
    YY,
    Y,
    RRRR,
    RR,
    MM,
    DDD,
    DD,
    D,
    HH24,
    HH12,
    MI,
    SS,
    SSSSS,
    AMPM,
    MON,
    FM,
    FX
};

// text is a view into the model, so the model string must outlive the array of elements.
struct DateElem {
    DE kind;
    std::string_view text;  // Lit/Quoted/AMPM: the model's characters
};

const char* const kBadDateModel = "ORA-01821: date format not recognized";
// NLS_DATE_LANGUAGE AMERICAN, Oracle's default.
const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool parseDateModel(std::string_view m, DateElem* out, int& count, int cap) {
    static const struct {
        const char* name;
        DE kind;
    } names[] = {{"SSSSS", DE::SSSSS}, {"YYYY", DE::YYYY}, {"RRRR", DE::RRRR}, {"HH24", DE::HH24},
                 {"HH12", DE::HH12},   {"A.M.", DE::AMPM}, {"P.M.", DE::AMPM}, {"YYY", DE::YYY},
                 {"DDD", DE::DDD},     {"YY", DE::YY},     {"RR", DE::RR},     {"MM", DE::MM},
                 {"MON", DE::MON},     {"DD", DE::DD},     {"HH", DE::HH12},   {"MI", DE::MI},
                 {"SS", DE::SS},       {"AM", DE::AMPM},   {"PM", DE::AMPM},   {"FM", DE::FM},
                 {"FX", DE::FX},       {"Y", DE::Y},       {"D", DE::D}};
    count = 0;
    size_t i = 0;
    while (i < m.size()) {
        if (count >= cap) return false;
        const char c = m[i];
        if (c == '"') {
            const size_t e = m.find('"', i + 1);
            if (e == std::string_view::npos) return false;
            out[count++] = {DE::Quoted, m.substr(i + 1, e - i - 1)};
            i = e + 1;
            continue;
        }
        // strchr also finds the terminator of its own list, so a zero byte in the model would
        // count as a separator without the second test.
        if (std::strchr("-/,.;: ", c) != nullptr && c != 0) {
            out[count++] = {DE::Lit, m.substr(i, 1)};
            ++i;
            continue;
        }
        bool found = false;
        for (const auto& nm : names) {
            const size_t len = std::strlen(nm.name);
            if (i + len > m.size()) continue;
            bool eq = true;
            for (size_t k = 0; k < len && eq; ++k)
                eq = std::toupper(static_cast<unsigned char>(m[i + k])) == nm.name[k];
            if (!eq) continue;
            out[count++] = {nm.kind, m.substr(i, len)};
            i += len;
            found = true;
            break;
        }
        if (!found) return false;
    }
    return true;
}

// width is a minimum: shorter numbers get zeros in front unless FM is on, longer ones are written
// in full.
void putNumber(std::string& out, int64_t v, int width, bool fm) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    const int len = static_cast<int>(r.ptr - buf);
    if (!fm)
        for (int k = len; k < width; ++k) out.push_back('0');
    out.append(buf, static_cast<size_t>(len));
}

bool formatDate(double days, std::string_view model, std::string& out, const char*& err) {
    DateElem el[64];
    int count = 0;
    if (!parseDateModel(model, el, count, 64)) {
        err = kBadDateModel;
        return false;
    }
    const DateParts p = decodeDays(days);
    // FM is a switch, not a prefix: each occurrence turns the padding off or on again for the
    // elements after it.
    bool fm = false;
    out.clear();
    for (int k = 0; k < count; ++k) {
        const DateElem& e = el[k];
        switch (e.kind) {
            case DE::Lit:
            case DE::Quoted:
                out.append(e.text);
                break;
            case DE::FM:
                fm = !fm;
                break;
            case DE::FX:
                break;
            case DE::YYYY:
            case DE::RRRR:
                putNumber(out, p.year, 4, fm);
                break;
            case DE::YYY:
                putNumber(out, p.year % 1000, 3, fm);
                break;
            case DE::YY:
            case DE::RR:
                putNumber(out, p.year % 100, 2, fm);
                break;
            case DE::Y:
                putNumber(out, p.year % 10, 1, fm);
                break;
            case DE::MM:
                putNumber(out, p.month, 2, fm);
                break;
            case DE::MON:
                out.append(kMonths[p.month - 1], 3);
                break;
            case DE::DD:
                putNumber(out, p.day, 2, fm);
                break;
            case DE::DDD:
                // The day of the year, by distance from 1 January, which is day 1.
                putNumber(out, p.dayCount - daysFromCivil(p.year, 1, 1) + 1, 3, fm);
                break;
            case DE::D:
                // Sunday is 1 and Saturday 7, from the same calculation as the D model in
                // truncDate.
                putNumber(out, ((p.dayCount % 7) + 7 + 6) % 7 + 1, 1, fm);
                break;
            case DE::HH24:
                putNumber(out, p.hour, 2, fm);
                break;
            case DE::HH12:
                // A twelve-hour clock has no 0: midnight and noon both show 12, and 15:00 shows
                // 03.
                putNumber(out, p.hour % 12 == 0 ? 12 : p.hour % 12, 2, fm);
                break;
            case DE::MI:
                putNumber(out, p.minute, 2, fm);
                break;
            case DE::SS:
                putNumber(out, p.second, 2, fm);
                break;
            case DE::SSSSS:
                putNumber(out, p.hour * 3600 + p.minute * 60 + p.second, 5, fm);
                break;
            case DE::AMPM: {
                // The model's own spelling shapes the output: the case of its first letter, and
                // the four-character forms for the dotted variants.
                const bool lowerCase = std::islower(static_cast<unsigned char>(e.text[0])) != 0;
                const bool dots = e.text.size() == 4;
                std::string s = p.hour < 12 ? (dots ? "A.M." : "AM") : (dots ? "P.M." : "PM");
                if (lowerCase)
                    for (char& c : s)
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                out.append(s);
                break;
            }
        }
    }
    return true;
}

// TO_DATE, lenient as Oracle outside FX: any punctuation matches a separator, the text may end
// early (the rest takes defaults: this month and year, day 1, midnight).
bool parseDate(std::string_view s, std::string_view model, double today, double& result,
               const char*& err) {
    DateElem el[64];
    int count = 0;
    if (!parseDateModel(model, el, count, 64)) {
        err = kBadDateModel;
        return false;
    }
    // today supplies the parts the text or the model leaves out and the century for the short year
    // elements.
    const DateParts now = decodeDays(today);
    // -1 marks a part that was not given, so it can be told from a 0 in the text, which has to be
    // refused. The ranges are checked together after the loop, where the parts can be judged
    // against each other.
    int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0, doy = -1, sssss = -1;
    int pm = -1;
    bool twelve = false;
    size_t i = 0;
    auto skipBlanks = [&]() {
        while (i < s.size() && isBlank(s[i])) ++i;
    };
    // Reads up to width digits and accepts fewer, so "1/2/2024" fits DD/MM/YYYY. In text without
    // separators the width is what divides the digits.
    auto readInt = [&](int width, int& v) {
        skipBlanks();
        const size_t b = i;
        v = 0;
        while (i < s.size() && static_cast<int>(i - b) < width &&
               std::isdigit(static_cast<unsigned char>(s[i])))
            v = v * 10 + (s[i++] - '0');
        if (i == b) {
            err = "ORA-01858: a non-numeric character was found where a numeric was expected";
            return false;
        }
        return true;
    };
    for (int k = 0; k < count; ++k) {
        const DateElem& e = el[k];
        if (e.kind != DE::Lit) skipBlanks();
        // The text may end before the model does; the remaining elements are not examined and
        // their parts keep their defaults.
        if (i >= s.size()) break;
        int v = 0;
        size_t before = i;
        switch (e.kind) {
            case DE::Lit:
                if (e.text[0] == ' ') {
                    skipBlanks();
                } else if (!std::isalnum(static_cast<unsigned char>(s[i]))) {
                    ++i;
                }
                break;
            case DE::Quoted:
                if (s.substr(i, e.text.size()) != e.text) {
                    err = "ORA-01861: literal does not match format string";
                    return false;
                }
                i += e.text.size();
                break;
            case DE::FM:
            case DE::FX:
                break;
            case DE::YYYY:
            case DE::RRRR:
                if (!readInt(4, year)) return false;
                break;
            case DE::YYY:
                if (!readInt(3, v)) return false;
                year = now.year / 1000 * 1000 + v;
                break;
            case DE::YY:
                if (!readInt(2, v)) return false;
                year = now.year / 100 * 100 + v;
                break;
            case DE::Y:
                if (!readInt(1, v)) return false;
                year = now.year / 10 * 10 + v;
                break;
            case DE::RR: {
                if (!readInt(4, v)) return false;
                // More than two digits are taken as the year itself, so DD-MON-RR also reads
                // 01-JAN-1999.
                if (i - before > 2) {
                    year = v;
                    break;
                }
                // Two digits go to the nearer century around the turn: with a current year in 2000
                // to 2049, 30 is 2030 and 75 is 1975; from 2050 to 2099, 30 would be 2130 and 75
                // would be 2075.
                const int cur = now.year % 100, century = now.year / 100 * 100;
                if (v < 50)
                    year = cur < 50 ? century + v : century + 100 + v;
                else
                    year = cur < 50 ? century - 100 + v : century + v;
                break;
            }
            case DE::MM:
                if (!readInt(2, month)) return false;
                break;
            case DE::MON: {
                month = -1;
                // The length test in the loop condition keeps the three-character comparison
                // inside the text.
                for (int k2 = 0; k2 < 12 && month < 0 && s.size() - i >= 3; ++k2) {
                    bool eq = true;
                    for (int c = 0; c < 3 && eq; ++c)
                        eq = std::toupper(static_cast<unsigned char>(s[i + c])) == kMonths[k2][c];
                    if (eq) month = k2 + 1;
                }
                if (month < 0) {
                    err = "ORA-01843: not a valid month";
                    return false;
                }
                i += 3;
                break;
            }
            case DE::DD:
                if (!readInt(2, day)) return false;
                break;
            case DE::DDD:
                if (!readInt(3, doy)) return false;
                break;
            case DE::D:
                if (!readInt(1, v)) return false;  // the day of the week adds nothing to a date
                break;
            case DE::HH24:
                if (!readInt(2, hour)) return false;
                break;
            case DE::HH12:
                if (!readInt(2, hour)) return false;
                twelve = true;
                break;
            case DE::MI:
                if (!readInt(2, minute)) return false;
                break;
            case DE::SS:
                if (!readInt(2, second)) return false;
                break;
            case DE::SSSSS:
                if (!readInt(5, sssss)) return false;
                break;
            case DE::AMPM: {
                auto starts = [&](std::string_view w) {
                    if (s.size() - i < w.size()) return false;
                    for (size_t k2 = 0; k2 < w.size(); ++k2)
                        if (std::toupper(static_cast<unsigned char>(s[i + k2])) != w[k2])
                            return false;
                    return true;
                };
                if (starts("A.M.") || starts("P.M.")) {
                    pm = std::toupper(static_cast<unsigned char>(s[i])) == 'P';
                    i += 4;
                } else if (starts("AM") || starts("PM")) {
                    pm = std::toupper(static_cast<unsigned char>(s[i])) == 'P';
                    i += 2;
                } else {
                    err = "ORA-01855: AM/A.M. or PM/P.M. required";
                    return false;
                }
                twelve = true;
                break;
            }
        }
    }
    // Blanks at the end are allowed; any other remainder means the model did not cover the text,
    // which is an error and not ignored.
    skipBlanks();
    if (i < s.size()) {
        err = "ORA-01830: date format picture ends before converting entire input string";
        return false;
    }
    if (year == -1) year = now.year;
    if (year < 1 || year > 9999) {
        err = "ORA-01841: (full) year must be between -4713 and +9999, and not be 0";
        return false;
    }
    // A day of the year fixes both month and day and replaces any given separately. It needs the
    // final year, for the leap-year limit and the conversion, so it comes after the year is
    // settled. Day 60 is 29 February in 2024 and 1 March in 2023.
    if (doy >= 0) {
        if (doy < 1 || doy > (leapYear(year) ? 366 : 365)) {
            err = "ORA-01848: day of year must be between 1 and 365 (366 for leap year)";
            return false;
        }
        int64_t dc = daysFromCivil(year, 1, 1) + doy - 1;
        int y2;
        civilFromDays(dc, y2, month, day);
    }
    if (month == -1) month = now.month;
    if (day == -1) day = 1;
    if (month < 1 || month > 12) {
        err = "ORA-01843: not a valid month";
        return false;
    }
    // The month was checked just above, which daysInMonth needs as it indexes a table with it.
    if (day < 1 || day > daysInMonth(year, month)) {
        err = "ORA-01847: day of month must be between 1 and last day of month";
        return false;
    }
    if (twelve) {
        if (hour < 1 || hour > 12) {
            err = "ORA-01849: hour must be between 1 and 12";
            return false;
        }
        // 12 is the hour that breaks the plain rule: 3 PM is 15, but 12 PM stays 12 and 12 AM is
        // 0. Without a marker the hour counts as AM.
        if (pm == 1 && hour != 12) hour += 12;
        if (pm != 1 && hour == 12) hour = 0;
    }
    // Seconds since midnight carry the whole time of day, so they replace hour, minute and second.
    // 86399 is 23:59:59.
    if (sssss >= 0) {
        if (sssss > 86399) {
            err = "ORA-01853: seconds in day must be between 0 and 86399";
            return false;
        }
        hour = sssss / 3600;
        minute = sssss / 60 % 60;
        second = sssss % 60;
    }
    if (hour > 23) {
        err = "ORA-01850: hour must be between 0 and 23";
        return false;
    }
    if (minute > 59) {
        err = "ORA-01851: minutes must be between 0 and 59";
        return false;
    }
    if (second > 59) {
        err = "ORA-01852: seconds must be between 0 and 59";
        return false;
    }
    result = static_cast<double>(
                 daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) +
             (hour * 3600 + minute * 60 + second) / 86400.0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TO_CHAR, TO_NUMBER, TO_DATE. Without a model, and for D and G, they follow the session's
// NLS_DATE_FORMAT and NLS_NUMERIC_CHARACTERS.

NumericChars sessionChars(sqlite3_context* ctx) {
    // The starting point for models with D and G; an explicit NLS argument then overwrites it
    // through parseNls.
    const ConnState* st = stateOf(ctx);
    return NumericChars{st->dec.load(std::memory_order_relaxed),
                        st->group.load(std::memory_order_relaxed)};
}

void fnToChar(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    if (nullish(a[0])) return sqlite3_result_null(ctx);
    // Without a model the value's plain text is returned. A date reaching this point is only a
    // number, which is why the text of a date has its own function, korav_date_text.
    if (argc == 1) {
        Text t;
        readText(a[0], t, decimalOf(ctx));
        return resultText(ctx, t.view());
    }
    Text model, nlsText;
    if (!readText(a[1], model)) return sqlite3_result_null(ctx);
    NumericChars nls = sessionChars(ctx);
    if (argc > 2 && readText(a[2], nlsText) && !parseNls(nlsText.view(), nls)) {
        sqlite3_result_error(ctx, kBadNls, -1);
        return;
    }
    Num n;
    const char* err = nullptr;
    std::string& out = scratch();
    // The model alone decides between number and date, since a stored date is itself a number and
    // its type says nothing.
    if (isNumericModel(model.view())) {
        if (readNum(a[0], n, decimalOf(ctx)) != Got::Ok) {
            sqlite3_result_error(ctx, kInvalidNumber, -1);
            return;
        }
        if (!formatNumberModel(n, model.view(), nls, out, err)) {
            sqlite3_result_error(ctx, err, -1);
            return;
        }
        return resultText(ctx, out);
    }
    // A date model: a text is no date (Oracle reads it as a number first).
    if (readNum(a[0], n) != Got::Ok) {
        sqlite3_result_error(ctx, kInvalidNumber, -1);
        return;
    }
    if (!formatDate(n.real(), model.view(), out, err)) {
        sqlite3_result_error(ctx, err, -1);
        return;
    }
    resultText(ctx, out);
}

// TO_CHAR(date) without a model: the date written in the session's NLS_DATE_FORMAT.
void fnDateText(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (nullish(a[0])) return sqlite3_result_null(ctx);
    Num n;
    if (readNum(a[0], n) != Got::Ok) return sqlite3_result_error(ctx, kInvalidNumber, -1);
    // Kept in a local string because the parsed elements point into it while formatDate runs.
    const std::string model = dateFormatOf(stateOf(ctx));
    std::string& out = scratch();
    const char* err = nullptr;
    if (!formatDate(n.real(), model, out, err)) return sqlite3_result_error(ctx, err, -1);
    resultText(ctx, out);
}

void fnToNumber(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    if (nullish(a[0])) return sqlite3_result_null(ctx);
    const int type = sqlite3_value_type(a[0]);
    // A value that is already a number is returned as it is, and the model is not consulted.
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return sqlite3_result_value(ctx, a[0]);
    Text t;
    readText(a[0], t);
    Num n;
    if (argc == 1) {
        if (!parseNumber(t.view(), n, decimalOf(ctx)))
            return sqlite3_result_error(ctx, kInvalidNumber, -1);
        return resultNum(ctx, n);
    }
    NumericChars nls = sessionChars(ctx);
    Text nlsText;
    if (argc > 2 && readText(a[2], nlsText) && !parseNls(nlsText.view(), nls)) {
        sqlite3_result_error(ctx, kBadNls, -1);
        return;
    }
    Text model;
    if (!readText(a[1], model)) return sqlite3_result_null(ctx);
    // D and G (and the # picture's marks) follow the NLS characters; "." and "," are literal.
    bool usesNls = false;
    // The model is used to choose which marks the text is read with. For "1.234,56" with 9G999D99
    // and characters ",." the group '.' is skipped and ',' becomes the point, giving 1234.56.
    for (char c : model.view())
        usesNls = usesNls || c == '#' || c == 'D' || c == 'd' || c == 'G' || c == 'g';
    const char dec = usesNls ? nls.dec : '.';
    const char group = usesNls ? nls.group : ',';
    std::string& s = scratch();
    bool neg = false;
    std::string_view v = t.view();
    while (!v.empty() && isBlank(v.back())) v.remove_suffix(1);
    if (!v.empty() && v.back() == '-') {  // the MI form: 12-
        neg = true;
        v.remove_suffix(1);
    }
    for (char c : v) {
        // The group test has to come before the test for '.', because '.' may itself be the group
        // character; where it is neither group nor decimal it is refused.
        if (c == group) continue;
        if (c == '.' && dec != '.') return sqlite3_result_error(ctx, kInvalidNumber, -1);
        s.push_back(c == dec ? '.' : c);
    }
    // By now the text uses '.' whatever the session's character is, so parseNumber is called with
    // its default.
    if (!parseNumber(s, n)) return sqlite3_result_error(ctx, kInvalidNumber, -1);
    if (neg) {
        if (n.isInt)
            n.i = -n.i;
        else
            n.d = -n.d;
    }
    resultNum(ctx, n);
}

void fnToDate(sqlite3_context* ctx, int argc, sqlite3_value** a) {
    if (nullish(a[0])) return sqlite3_result_null(ctx);
    const int type = sqlite3_value_type(a[0]);
    if (argc == 1 && (type == SQLITE_INTEGER || type == SQLITE_FLOAT))
        return sqlite3_result_double(ctx, sqlite3_value_double(a[0]));  // already a day count
    Text t, model;
    readText(a[0], t);
    // Declared outside the branch so that m, a view, still has a string behind it when parseDate
    // runs.
    std::string session;
    std::string_view m;
    if (argc > 1) {
        if (!readText(a[1], model)) return sqlite3_result_null(ctx);
        m = model.view();
    } else {
        session = dateFormatOf(stateOf(ctx));
        m = session;
    }
    double days;
    const char* err = nullptr;
    // A number given together with a model is parsed from its digits, so TO_DATE(20240115,
    // 'YYYYMMDD') works.
    if (!parseDate(t.view(), m, sysdate(stateOf(ctx)), days, err))
        return sqlite3_result_error(ctx, err, -1);
    sqlite3_result_double(ctx, days);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic: a text operand is a number in the session's NLS characters or ORA-01722, and a
// division by zero is ORA-01476, as on Oracle.

bool arithmeticArgs(sqlite3_context* ctx, sqlite3_value** a, Num& x, Num& y) {
    const char dec = decimalOf(ctx);
    // Both operands are read before either is judged, so an invalid text raises ORA-01722 even
    // when the other operand is NULL.
    const Got gx = readNum(a[0], x, dec), gy = readNum(a[1], y, dec);
    if (gx == Got::Bad || gy == Got::Bad) {
        sqlite3_result_error(ctx, kInvalidNumber, -1);
        return false;
    }
    if (gx == Got::Null || gy == Got::Null) {
        sqlite3_result_null(ctx);
        return false;
    }
    return true;
}

template <char Op>
void fnArith(sqlite3_context* ctx, int, sqlite3_value** a) {
    Num x, y;
    if (!arithmeticArgs(ctx, a, x, y)) return;
    if (Op == '/') {
        // Tested before the integer branch, which would otherwise compute a remainder by zero.
        if (y.real() == 0)
            return sqlite3_result_error(ctx, "ORA-01476: divisor is equal to zero", -1);
        // An exact division of integers stays an integer, 6 / 3 = 2, and the rest goes to doubles,
        // 7 / 2 = 3.5, where SQLite's own operator would truncate. A divisor of -1 is left to the
        // double path, since the smallest integer divided by -1 overflows.
        if (x.isInt && y.isInt && y.i != -1 && x.i % y.i == 0)
            return sqlite3_result_int64(ctx, x.i / y.i);
        return sqlite3_result_double(ctx, x.real() / y.real());
    }
    if (x.isInt && y.isInt) {
        int64_t r;
        const bool over = Op == '+'   ? __builtin_add_overflow(x.i, y.i, &r)
                          : Op == '-' ? __builtin_sub_overflow(x.i, y.i, &r)
                                      : __builtin_mul_overflow(x.i, y.i, &r);
        // On overflow the integer result is dropped and the operation is repeated below in
        // doubles, which gives an approximate value instead of a wrapped one.
        if (!over) return sqlite3_result_int64(ctx, r);
    }
    const double r = Op == '+'   ? x.real() + y.real()
                     : Op == '-' ? x.real() - y.real()
                                 : x.real() * y.real();
    sqlite3_result_double(ctx, r);
}

// ---------------------------------------------------------------------------------------------
// Columns: a value written into a column, or compared with one, takes the column's declared type
// as Oracle converts it: text into NUMBER and DATE through the session's NLS settings, numbers
// into VARCHAR2 with its decimal character; written values must fit (ORA-12899, ORA-01438).

ColumnType parseColumnType(std::string name, std::string_view decl) {
    // Blanks are removed and letters raised first, so "number (10, 2)" is read as NUMBER(10,2):
    // precision 10 and scale 2. Without parentheses both stay 0, meaning no limit.
    ColumnType c;
    c.name = std::move(name);
    std::string d;
    for (char ch : decl)
        if (!isBlank(ch)) d += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto args = [&](size_t from, int64_t& first, int& second) {
        first = 0;
        second = 0;
        const size_t open = d.find('(', from);
        if (open == std::string::npos) return;
        first = std::atoll(d.c_str() + open + 1);
        const size_t comma = d.find(',', open);
        if (comma != std::string::npos) second = std::atoi(d.c_str() + comma + 1);
    };
    if (d.rfind("VARCHAR", 0) == 0 || d.rfind("NVARCHAR", 0) == 0 || d.rfind("CHAR", 0) == 0 ||
        d.rfind("NCHAR", 0) == 0) {
        c.kind = ColumnType::Text;
        int unused;
        args(0, c.length, unused);
        // As the ERP's Oracle declares them (NLS_LENGTH_SEMANTICS BYTE): VARCHAR2(n) and CHAR(n)
        // count bytes; the national types (NVARCHAR2) count characters.
        c.bytes = d[0] != 'N';
    } else if (d == "CLOB" || d == "NCLOB" || d == "LONG" || d == "TEXT") {
        c.kind = ColumnType::Text;
    } else if (d.rfind("NUMBER", 0) == 0 || d.rfind("NUMERIC", 0) == 0 ||
               d.rfind("DECIMAL", 0) == 0) {
        c.kind = ColumnType::Number;
        int64_t p;
        args(0, p, c.scale);
        c.precision = static_cast<int>(p);
    } else if (d == "INTEGER" || d == "INT" || d == "SMALLINT") {
        c.kind = ColumnType::Number;
        // An integer type is held as 38 digits with scale 0, so fnColumn rounds written values to
        // whole numbers.
        c.precision = 38;
    } else if (d == "FLOAT" || d == "REAL" || d.rfind("DOUBLE", 0) == 0) {
        c.kind = ColumnType::Number;
    } else if (d == "DATE" || d.rfind("TIMESTAMP", 0) == 0) {
        c.kind = ColumnType::Date;
    }
    return c;
}

// Returns a pointer into the cache, valid without the lock: elements of an unordered_map do not
// move when it grows, and entries are not changed or erased once inserted. The lock is released
// while the schema is read. If two threads read the same table, emplace keeps the first result and
// both get that one.
const std::vector<ColumnType>* tableColumns(ConnState* st, sqlite3* db, const std::string& table) {
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        auto it = st->tables.find(table);
        if (it != st->tables.end()) return &it->second;
    }
    std::vector<ColumnType> cols;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1)", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // SQLITE_STATIC makes no copy, which is fine because table outlives the statement finalized
    // below.
    sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const char* n = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        std::string name = n ? n : "";
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        cols.push_back(parseColumnType(std::move(name), t ? t : ""));
    }
    sqlite3_finalize(stmt);
    if (cols.empty()) return nullptr;  // no such table (yet): asked again next time
    std::lock_guard<std::mutex> lock(st->mutex);
    return &st->tables.emplace(table, std::move(cols)).first->second;
}

// The column named by one of the tables (a comma-separated list: the first that has it), or by
// its position ("#3") in the first table.
bool findColumn(ConnState* st, sqlite3* db, std::string_view tables, std::string_view column,
                ColumnType& out, std::string& table) {
    // Column names are stored in lower case, so the name asked for is lowered as well; table names
    // are used as given. Empty items in the list and tables not found are passed over. On success
    // out receives a copy and table the name of the table that matched.
    std::string col(column);
    for (char& ch : col) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t from = 0;
    while (from <= tables.size()) {
        size_t comma = tables.find(',', from);
        if (comma == std::string_view::npos) comma = tables.size();
        const std::string name(tables.substr(from, comma - from));
        from = comma + 1;
        if (name.empty()) continue;
        const std::vector<ColumnType>* cols = tableColumns(st, db, name);
        if (!cols) continue;
        // A position refers to the first table of the list that exists; one outside its columns
        // ends the search instead of going on to the next table.
        if (!col.empty() && col[0] == '#') {
            const size_t k = static_cast<size_t>(std::atoi(col.c_str() + 1));
            if (k < 1 || k > cols->size()) return false;
            out = (*cols)[k - 1];
            table = name;
            return true;
        }
        for (const ColumnType& c : *cols)
            if (c.name == col) {
                out = c;
                table = name;
                return true;
            }
    }
    return false;
}

// "KORAV_PCP"."PRODUCAO_AUTOMATICA"."STRING_PLC", as Oracle names a column in its messages.
std::string oracleColumnName(const std::string& table, const std::string& column) {
    // The double underscore of the mapped name separates the quoted parts, so
    // korav_pcp__linha_producao becomes "KORAV_PCP"."LINHA_PRODUCAO"; a single underscore stays
    // part of the name.
    std::string out = "\"";
    for (size_t i = 0; i < table.size(); ++i) {
        if (table.compare(i, 2, "__") == 0) {
            out += "\".\"";
            ++i;
        } else {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(table[i])));
        }
    }
    out += "\".\"";
    for (char ch : column) out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out + "\"";
}

// korav_column(value, tables, column, store): the value as the column takes it. store 1: written
// into it (sizes checked), 0: compared with it.
void fnColumn(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (nullish(a[0])) return sqlite3_result_null(ctx);
    ConnState* st = stateOf(ctx);
    Text tables, column;
    readText(a[1], tables);
    readText(a[2], column);
    // The answer without the names (no allocation on the common path); the names only for a
    // message.
    bool hit = false;
    ColumnLookup found;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        // The address is only a quick key. The engine may reuse it for another text, so an entry
        // counts only if both names still match.
        auto it = st->lookups.find(tables.p);
        if (it != st->lookups.end() && it->second.tables == tables.view() &&
            it->second.column == column.view()) {
            hit = true;
            found.found = it->second.found;
            found.type.kind = it->second.type.kind;
            found.type.length = it->second.type.length;
            found.type.bytes = it->second.type.bytes;
            found.type.precision = it->second.type.precision;
            found.type.scale = it->second.type.scale;
        }
    }
    // findColumn runs without st->mutex held, because tableColumns locks it itself and the mutex
    // is not recursive.
    if (!hit) {
        found.tables.assign(tables.view());
        found.column.assign(column.view());
        found.found = findColumn(st, sqlite3_context_db_handle(ctx), tables.view(), column.view(),
                                 found.type, found.table);
        std::lock_guard<std::mutex> lock(st->mutex);
        // Bounds the memory: addresses of finished statements stay in the map, and once there are
        // more than 4096 it is emptied and fills again from use.
        if (st->lookups.size() > 4096) st->lookups.clear();
        st->lookups[tables.p] = found;
    }
    const ColumnLookup* resolved = &found;
    const ColumnType& c = resolved->type;
    const bool store = sqlite3_value_int(a[3]) != 0;
    const int type = sqlite3_value_type(a[0]);
    // A column that was not resolved gives no type to convert to, and a blob is never converted,
    // so both pass through unchanged.
    if (!resolved->found || type == SQLITE_BLOB) return sqlite3_result_value(ctx, a[0]);
    // Oracle's message; a value being written also names its column, so no row is lost without
    // saying which value did not fit.
    auto fail = [&](const std::string& message) {
        std::string text = message;
        if (store) {
            // The names are looked up again here because a cache hit leaves found without them;
            // only the failing case pays for it.
            ColumnType named;
            std::string table;
            findColumn(st, sqlite3_context_db_handle(ctx), tables.view(), column.view(), named,
                       table);
            text += " (column " + oracleColumnName(table, named.name) + ")";
        }
        sqlite3_result_error(ctx, text.c_str(), -1);
    };
    switch (c.kind) {
        case ColumnType::Other:
            return sqlite3_result_value(ctx, a[0]);
        case ColumnType::Date: {
            // A number is already a day count; only text goes through the session's date format.
            if (type != SQLITE_TEXT) return sqlite3_result_value(ctx, a[0]);
            Text t;
            readText(a[0], t);
            const std::string model = dateFormatOf(st);
            double days;
            const char* err = nullptr;
            if (!parseDate(t.view(), model, sysdate(st), days, err)) return fail(err);
            return sqlite3_result_double(ctx, days);
        }
        case ColumnType::Number: {
            Num n;
            if (readNum(a[0], n, decimalOf(ctx)) != Got::Ok) return fail(kInvalidNumber);
            // A value that is only compared is converted but not rounded or checked, so 1.005
            // compared with a NUMBER(5,2) column keeps its third decimal.
            if (!store || c.precision == 0) return resultNum(ctx, n);
            Dec d = n.isInt ? decOf(n.i) : decOf(n.d);
            // Rounding comes before the size check because it can add a digit. NUMBER(5,2) allows
            // 5 - 2 = 3 integer digits: 999.994 is stored as 999.99, while 999.995 becomes
            // 1000.00, whose exp of 4 raises ORA-01438.
            decRound(d, c.scale);
            if (d.len > 0 && d.exp > c.precision - c.scale)
                return fail(
                    "ORA-01438: value larger than specified precision allowed for this column");
            const double v = decToDouble(d);
            // Whole values go back as integers. The limit lies below 2^53, so each whole number
            // under it is exact in a double and the cast loses nothing.
            if (v == std::trunc(v) && std::fabs(v) < 9e15)
                return sqlite3_result_int64(ctx, static_cast<int64_t>(v));
            return sqlite3_result_double(ctx, v);
        }
        case ColumnType::Text: {
            // In a comparison only text is treated as text; a number or date is left with its own
            // type. When writing, it becomes text with the session's decimal character.
            if (!store && type != SQLITE_TEXT) return sqlite3_result_value(ctx, a[0]);
            Text t;
            readText(a[0], t, decimalOf(ctx));
            if (store && c.length > 0) {
                // The engine's texts are UTF-8, as an AL32UTF8 database holds them.
                const size_t actual = c.bytes ? t.view().size() : charCount(t.view());
                if (static_cast<int64_t>(actual) > c.length) {
                    ColumnType named;
                    std::string table;
                    findColumn(st, sqlite3_context_db_handle(ctx), tables.view(), column.view(),
                               named, table);
                    const std::string msg = "ORA-12899: value too large for column " +
                                            oracleColumnName(table, named.name) +
                                            " (actual: " + std::to_string(actual) +
                                            ", maximum: " + std::to_string(c.length) + ")";
                    return sqlite3_result_error(ctx, msg.c_str(), -1);
                }
            }
            return resultText(ctx, t.view());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Session facilities.

void fnSysdate(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_double(ctx, sysdate(stateOf(ctx)));
}

void fnUser(sqlite3_context* ctx, int, sqlite3_value**) {
    ConnState* st = stateOf(ctx);
    // The lock can be released on return because resultText has the engine copy the name.
    std::lock_guard<std::mutex> lock(st->mutex);
    resultText(ctx, st->user);
}

void fnNextval(sqlite3_context* ctx, int, sqlite3_value** a) {
    ConnState* st = stateOf(ctx);
    Text name;
    if (!readText(a[0], name))
        return sqlite3_result_error(ctx, "ORA-02289: sequence does not exist", -1);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* stmt = nullptr;
    // One statement both advances the row and returns the new value, so no other writer can come
    // between. Starting from last_value 0 and increment 1, the first call returns 1.
    static const char sql[] =
        "UPDATE oracle_sequences SET last_value = last_value + increment_by WHERE name = ?1 "
        "RETURNING last_value";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return sqlite3_result_error(ctx, "ORA-02289: sequence does not exist", -1);
    }
    sqlite3_bind_text(stmt, 1, name.p, static_cast<int>(name.n), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        // SQLITE_DONE means the update matched no row, so the sequence is unknown; any other code
        // is an engine error, whose text is copied before finalize can replace it.
        const std::string msg =
            rc == SQLITE_DONE ? "ORA-02289: sequence does not exist" : sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return sqlite3_result_error(ctx, msg.c_str(), -1);
    }
    const int64_t value = sqlite3_column_int64(stmt, 0);
    // The statement is run to its end so that the update completes before it is finalized; the
    // value is remembered for CURRVAL only after finalize has reported success.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
    }
    if (sqlite3_finalize(stmt) != SQLITE_OK)
        return sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        st->currval[std::string(name.view())] = value;
    }
    sqlite3_result_int64(ctx, value);
}

void fnCurrval(sqlite3_context* ctx, int, sqlite3_value** a) {
    ConnState* st = stateOf(ctx);
    Text name;
    if (!readText(a[0], name))
        return sqlite3_result_error(ctx, "ORA-02289: sequence does not exist", -1);
    // Reads only this connection's memory and not the table, so another session's NEXTVAL does not
    // show here.
    std::lock_guard<std::mutex> lock(st->mutex);
    auto it = st->currval.find(std::string(name.view()));
    if (it == st->currval.end()) {
        const std::string msg = "ORA-08002: sequence " + std::string(name.view()) +
                                ".CURRVAL is not yet defined in this session";
        return sqlite3_result_error(ctx, msg.c_str(), -1);
    }
    sqlite3_result_int64(ctx, it->second);
}

// ---------------------------------------------------------------------------------------------
// Registration.

using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);

// The destructor argument is left null on purpose: all functions share st, and only korav_user is
// registered with destroyState. Passing it here as well would delete the state more than once.
void create(sqlite3* db, const char* name, int nArg, Fn fn, ConnState* st, int flags) {
    const int rc = sqlite3_create_function_v2(db, name, nArg, SQLITE_UTF8 | flags, st, fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw Error(std::string("Oracle dialect: cannot register ") + name + ": " +
                    sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        // Copied before sqlite3_free releases the engine's buffer; the connection's own message is
        // used when none was allocated.
        const std::string text = msg ? msg : sqlite3_errmsg(db);
        sqlite3_free(msg);
        throw Error("Oracle dialect: " + text);
    }
}

bool tableExists(sqlite3* db, const char* name) {
    sqlite3_stmt* stmt = nullptr;
    // Preparing the query is the test: it fails if the name resolves to no table or view in the
    // main, temp or attached schemas. The name is pasted into the text, so pass literals only.
    const std::string sql = std::string("SELECT 1 FROM ") + name + " LIMIT 1";
    const bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(stmt);
    return ok;
}

void registerFunctions(sqlite3* db, ConnState* st) {
    // Deterministic lets the engine evaluate a call with constant arguments once, and innocuous
    // allows the function inside views and triggers even when the schema is not trusted.
    constexpr int pure = SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // Constant within one run of a statement, as Oracle evaluates SYSDATE and USER once.
    constexpr int perStatement = SQLITE_DETERMINISTIC;
    create(db, "nvl", 2, fnNvl, st, pure);
    create(db, "nvl2", 3, fnNvl2, st, pure);
    create(db, "decode", -1, fnDecode, st, pure);
    create(db, "greatest", -1, fnGreatest, st, pure);
    create(db, "least", -1, fnLeast, st, pure);
    // The engine chooses a function by name and number of arguments, so each accepted count is
    // registered on its own. Names such as trim, round and substr replace SQLite's built-ins of
    // that name and count. A count of -1 accepts any number and leaves a check to the function, as
    // DECODE does.
    for (int n = 1; n <= 2; ++n) {
        create(db, "trim", n, fnTrim<3>, st, pure);
        create(db, "ltrim", n, fnTrim<1>, st, pure);
        create(db, "rtrim", n, fnTrim<2>, st, pure);
        create(db, "round", n, fnRound, st, pure);
        create(db, "trunc", n, fnTrunc, st, pure);
    }
    create(db, "substr", 2, fnSubstr, st, pure);
    create(db, "substr", 3, fnSubstr, st, pure);
    create(db, "upper", 1, fnCase<true>, st, pure);
    create(db, "lower", 1, fnCase<false>, st, pure);
    for (int n = 2; n <= 3; ++n) {
        create(db, "rpad", n, fnPad<false>, st, pure);
        create(db, "lpad", n, fnPad<true>, st, pure);
        create(db, "replace", n, fnReplace, st, pure);
    }
    for (int n = 2; n <= 4; ++n) create(db, "instr", n, fnInstr, st, pure);
    create(db, "length", 1, fnLength, st, pure);
    create(db, "chr", 1, fnChr, st, pure);
    create(db, "mod", 2, fnMod, st, pure);
    create(db, "abs", 1, fnAbs, st, pure);
    create(db, "floor", 1, fnFloorCeil<true>, st, pure);
    create(db, "ceil", 1, fnFloorCeil<false>, st, pure);
    for (int n = 1; n <= 3; ++n) {
        create(db, "to_number", n, fnToNumber, st, pure);
        create(db, "to_char", n, fnToChar, st, pure);
        create(db, "to_date", n, fnToDate, st, perStatement);
    }
    create(db, "korav_date_text", 1, fnDateText, st, perStatement);
    create(db, "korav_add", 2, fnArith<'+'>, st, pure);
    create(db, "korav_sub", 2, fnArith<'-'>, st, pure);
    create(db, "korav_mul", 2, fnArith<'*'>, st, pure);
    create(db, "korav_div", 2, fnArith<'/'>, st, pure);
    create(db, "korav_column", 4, fnColumn, st, perStatement);
    create(db, "korav_concat", -1, fnConcat, st, pure);
    create(db, "korav_sysdate", 0, fnSysdate, st, perStatement);
    // Registered without the deterministic flag, so the engine calls them for each row: a
    // multi-row INSERT gets a new number every time, and CURRVAL follows the latest NEXTVAL.
    create(db, "korav_nextval", 1, fnNextval, st, 0);
    create(db, "korav_currval", 1, fnCurrval, st, 0);
}

void installFacilities(sqlite3* db) {
    // Runs on each installBuiltins call and must stay repeatable: the settings can be set again,
    // and the tables are created only when missing.
    exec(db, "PRAGMA case_sensitive_like = ON");
    // Oracle has no double-quoted strings: a mistyped quoted name must fail, not become text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int*>(nullptr));
    // An existing dual in the database is used as it is. Otherwise it is made as a temporary
    // table, which belongs to this connection and leaves the database file unchanged.
    if (!tableExists(db, "dual"))
        exec(db, "CREATE TEMP TABLE dual(dummy TEXT); INSERT INTO temp.dual VALUES ('X')");
    if (!tableExists(db, "oracle_sequences")) {
        char* msg = nullptr;
        const int rc = sqlite3_exec(db,
                                    "CREATE TABLE IF NOT EXISTS oracle_sequences("
                                    "name TEXT PRIMARY KEY, "
                                    "last_value INTEGER NOT NULL DEFAULT 0, "
                                    "increment_by INTEGER NOT NULL DEFAULT 1)",
                                    nullptr, nullptr, &msg);
        const std::string text = msg ? msg : "";
        sqlite3_free(msg);
        // A read-only file has no sequences to serve; NEXTVAL then says so.
        if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_READONLY)
            throw Error("Oracle dialect: " + text);
    }
}

}  // namespace

void installBuiltins(sqlite3* db) {
    // The state is entered in the registry first and the functions are registered only when it is
    // new, so a repeated call keeps the session's user, NLS settings and sequence values and just
    // goes through installFacilities again.
    if (!db) throw Error("Oracle dialect: no connection");
    ConnState* st = nullptr;
    bool fresh = false;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(db);
        if (it != registry().end()) {
            st = it->second;
        } else {
            st = new ConnState;
            st->db = db;
            registry().emplace(db, st);
            fresh = true;
        }
    }
    // registryMutex is released before this point because a failed registration calls
    // destroyState, which locks it; holding it here would deadlock.
    if (fresh) {
        // korav_user owns the state: the engine destroys it with the connection (or right away
        // when the registration fails).
        const int rc =
            sqlite3_create_function_v2(db, "korav_user", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, st,
                                       fnUser, nullptr, nullptr, destroyState);
        if (rc != SQLITE_OK)
            throw Error(std::string("Oracle dialect: cannot register korav_user: ") +
                        sqlite3_errmsg(db));
        registerFunctions(db, st);
    }
    installFacilities(db);
}

void setSessionUser(sqlite3* db, const std::string& user) {
    ConnState* st = stateOf(db);
    if (!st) throw Error("Oracle dialect: the built-ins are not installed on this connection");
    // Only the text returned by USER changes.
    std::lock_guard<std::mutex> lock(st->mutex);
    st->user = user;
}

void setClockOffset(sqlite3* db, double days) {
    ConnState* st = stateOf(db);
    if (!st) throw Error("Oracle dialect: the built-ins are not installed on this connection");
    // Replaces the previous offset instead of adding to it; 0 returns to the real time, and a
    // fraction such as 0.5 moves the clock by twelve hours.
    st->clockOffset.store(days);
}

}  // namespace db::dialect

namespace db::dialect {

void setSessionNls(sqlite3* db, const std::string& name, const std::string& value) {
    ConnState* st = stateOf(db);
    if (!st) throw Error("Oracle dialect: the built-ins are not installed on this connection");
    std::string key;
    for (char c : name)
        if (!isBlank(c)) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key == "NLS_NUMERIC_CHARACTERS") {
        NumericChars nls;
        // The pair is wrapped as a full NLS parameter so that parseNls applies the same rules as
        // for the third argument of TO_CHAR. Nothing is stored unless it passes.
        if (value.size() != 2 || !parseNls("NLS_NUMERIC_CHARACTERS='" + value + "'", nls))
            throw Error(kBadNls);
        st->dec.store(nls.dec);
        st->group.store(nls.group);
    } else if (key == "NLS_DATE_FORMAT") {
        DateElem el[64];
        int count = 0;
        // The model is parsed once only to validate it, so a bad format fails when it is set and
        // not later in each conversion. The session keeps its previous format when this throws.
        if (value.empty() || !parseDateModel(value, el, count, 64)) throw Error(kBadDateModel);
        std::lock_guard<std::mutex> lock(st->mutex);
        st->dateFormat = value;
    }
}

std::string sessionNls(sqlite3* db, const std::string& name) {
    ConnState* st = stateOf(db);
    if (!st) return "";
    std::string key;
    for (char c : name) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Returned in the order setSessionNls takes it, decimal then group, so a saved value can be
    // set again. An unknown name, or a connection without the built-ins, gives an empty string.
    if (key == "NLS_NUMERIC_CHARACTERS") return std::string{st->dec.load(), st->group.load()};
    if (key == "NLS_DATE_FORMAT") return dateFormatOf(st);
    return "";
}

int64_t columnLength(sqlite3* db, const std::string& table, const std::string& column,
                     bool* bytes) {
    ConnState* st = stateOf(db);
    if (!st) return 0;
    ColumnType c;
    std::string found;
    // *bytes is written only when a text column was found; after a 0 returned here it keeps the
    // caller's value.
    if (!findColumn(st, db, table, column, c, found) || c.kind != ColumnType::Text) return 0;
    if (bytes) *bytes = c.bytes;
    return c.length;
}

bool hasColumn(sqlite3* db, const std::string& tables, const std::string& column) {
    ConnState* st = stateOf(db);
    // Without the built-ins the schema cannot be consulted, and the answer is true so that the
    // lack of information does not count as a missing column.
    if (!st) return true;
    ColumnType c;
    std::string found;
    return findColumn(st, db, tables, column, c, found);
}

bool isDateColumn(sqlite3* db, const std::string& table, const std::string& column) {
    ConnState* st = stateOf(db);
    // The opposite default to hasColumn: with nothing known, a column is not claimed to be a date.
    if (!st) return false;
    ColumnType c;
    std::string found;
    return findColumn(st, db, table, column, c, found) && c.kind == ColumnType::Date;
}

}  // namespace db::dialect
