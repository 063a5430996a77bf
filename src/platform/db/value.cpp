/*
 * Converts a tagged value between numbers, text, booleans, dates and bytes, and compares values
 * across types. A date is a double counting days from 30/12/1899, with the time of day as the
 * fraction; encoding and decoding pass through a calendar calculation based on 1970 and one shared
 * rounding to the millisecond. Number text uses the decimal separator of the current number format
 * in both directions, so written numbers can be read back under the same format. The parsing
 * functions report bad text by returning false, which the conversions turn into a ConversionError.
 */
#include "platform/db/value.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/i18n/format.h"

namespace db {
namespace {

const char* typeName(Type t) {
    switch (t) {
        case Type::Empty:
            return "Empty";
        case Type::Null:
            return "Null";
        case Type::Boolean:
            return "Boolean";
        case Type::Integer:
            return "Integer";
        case Type::Int64:
            return "Int64";
        case Type::Double:
            return "Double";
        case Type::Date:
            return "Date";
        case Type::String:
            return "String";
        case Type::Blob:
            return "Blob";
    }
    return "?";
}

// Marked noreturn so that a switch branch can end with this call, needing no return value and not
// falling into the next case.
[[noreturn]] void cannotConvert(Type from, const char* to) {
    throw ConversionError(std::string("Could not convert variant of type (") + typeName(from) +
                          ") into type (" + to + ")");
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b])) ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Days from 1970-01-01 for a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end of the year.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps the year within the era between 0 and 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Gives the day within the March-based year from 0: 1 March is 0, and 1 January is (153 * 10 +
    // 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day within it
    // 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of daysFromCivil(), with the same March-based years and 400-year eras.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the
    // era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    // Months 0 to 9 counted from March are March to December; 10 and 11 are January and February,
    // which the next line moves into the following calendar year.
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

constexpr int64_t kEpochOffset = 25569;  // day count of 1970-01-01

// A day count split into its day and the milliseconds past that day's start, both from one
// rounding to the millisecond: 23:59:59.9996 is the next day's 00:00, never 24:00, and before
// 30/12/1899 (a negative count) the time of day is still what lies past the day's start, as the
// database's own date functions read it.
void splitDays(double days, int64_t& day, int64_t& ms) {
    constexpr int64_t kDia = 86400000;
    // llround() has no defined result for NaN or infinity, so these read as day 0.
    if (!std::isfinite(days)) days = 0;
    days = std::clamp(days, -1e9, 1e9);  // far past any calendar, within the integer's range
    const int64_t total = std::llround(days * double(kDia));
    day = total / kDia;
    ms = total % kDia;
    // Division truncates towards zero, so a negative count needs a step back. For -0.25 the
    // remainder is -21600000 ms; adding a day gives 64800000, which is 18:00 on day -1.
    if (ms < 0) {
        ms += kDia;
        --day;
    }
}

int64_t msOfDay(double days) {
    int64_t day, ms;
    splitDays(days, day, ms);
    return ms;
}

}  // namespace

Value Value::blob(std::vector<unsigned char> bytes) {
    Value v;
    v.type_ = Type::Blob;
    v.data_ = std::move(bytes);
    return v;
}

bool Value::isNumeric() const {
    return type_ == Type::Integer || type_ == Type::Int64 || type_ == Type::Double;
}

// Does not raise for a type: Null and Empty give "", and a blob gives its bytes unchanged.
std::string Value::toString() const {
    switch (type_) {
        case Type::Empty:
        case Type::Null:
            return "";
        case Type::Boolean:
            return std::get<bool>(data_) ? "True" : "False";
        case Type::Integer:
        case Type::Int64:
            return std::to_string(std::get<int64_t>(data_));
        case Type::Double:
            return formatFloat(std::get<double>(data_));
        case Type::Date:
            return formatDateTime(std::get<double>(data_));
        case Type::String:
            return std::get<std::string>(data_);
        case Type::Blob: {
            const auto& b = std::get<std::vector<unsigned char>>(data_);
            return std::string(b.begin(), b.end());
        }
    }
    return "";
}

double Value::toDouble() const {
    switch (type_) {
        case Type::Empty:
            // Empty counts as zero, while Null and blobs reach the default branch and raise.
            return 0;
        case Type::Boolean:
            return std::get<bool>(data_) ? 1 : 0;
        case Type::Integer:
        case Type::Int64:
            return double(std::get<int64_t>(data_));
        case Type::Double:
        case Type::Date:
            return std::get<double>(data_);
        case Type::String: {
            double d;
            if (parseFloat(std::get<std::string>(data_), d)) return d;
            throw ConversionError("'" + std::get<std::string>(data_) +
                                  "' is not a valid floating point value");
        }
        default:
            cannotConvert(type_, "Double");
    }
}

int64_t Value::toInt64() const {
    switch (type_) {
        case Type::Integer:
        case Type::Int64:
            // Returned without passing through a double, which would lose digits above 2^53.
            return std::get<int64_t>(data_);
        case Type::String: {
            double d;
            // The limit lies just under 2^63, so llround() cannot overflow; an exponent too large
            // for a double gives infinity and fails the same test. Halves round away from zero,
            // 2.5 to 3 and -2.5 to -3.
            if (parseFloat(std::get<std::string>(data_), d) && std::fabs(d) < 9.2e18)
                return std::llround(d);
            throw ConversionError("'" + std::get<std::string>(data_) +
                                  "' is not a valid integer value");
        }
        default: {
            double d = toDouble();
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) cannotConvert(type_, "Int64");
            return std::llround(d);
        }
    }
}

int32_t Value::toInt() const {
    int64_t v = toInt64();
    if (v < INT32_MIN || v > INT32_MAX)
        throw ConversionError("'" + toString() + "' is not a valid integer value");
    return int32_t(v);
}

bool Value::toBool() const {
    switch (type_) {
        case Type::Empty:
            return false;
        case Type::Boolean:
            return std::get<bool>(data_);
        case Type::String: {
            std::string s = trimmed(std::get<std::string>(data_));
            for (auto& c : s) c = char(std::toupper((unsigned char)c));
            // The words are tried before numbers, in either case, so the "True" and "False" that
            // toString() writes are read back.
            if (s == "TRUE") return true;
            if (s == "FALSE") return false;
            double d;
            if (parseFloat(s, d)) return d != 0;
            throw ConversionError("'" + std::get<std::string>(data_) +
                                  "' is not a valid boolean value");
        }
        default:
            return toDouble() != 0;
    }
}

// A number is taken as a day count as it stands, but text must be a written date: the integer
// 45000 converts, the string "45000" raises.
double Value::toDate() const {
    switch (type_) {
        case Type::String: {
            double d;
            if (parseDateTime(std::get<std::string>(data_), d)) return d;
            throw ConversionError("'" + std::get<std::string>(data_) +
                                  "' is not a valid date and time");
        }
        case Type::Boolean:
            cannotConvert(type_, "Date");
        default:
            return toDouble();
    }
}

// The reference points into this value and is good only while the value lives unchanged. Text is
// not converted to bytes.
const std::vector<unsigned char>& Value::toBlob() const {
    if (type_ != Type::Blob) cannotConvert(type_, "Blob");
    return std::get<std::vector<unsigned char>>(data_);
}

bool Value::operator==(const Value& o) const {
    // Null equals Null and Empty equals Empty, but the two differ from each other.
    if (isNullOrEmpty() || o.isNullOrEmpty()) return type_ == o.type_;
    bool numA = isNumeric() || type_ == Type::Date, numB = o.isNumeric() || o.type_ == Type::Date;
    // Numbers and dates compare by amount, so the integer 2 equals 2.0. A Boolean is not numeric
    // here, so True does not equal 1.
    if (numA && numB) return toDouble() == o.toDouble();
    if (type_ != o.type_) return false;
    return data_ == o.data_;
}

std::string formatFloat(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3. Very large or small
    // values take an exponent, which parseFloat() accepts.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s(buf);
    if (s == "-0") s = "0";
    const char sep = i18n::numberFormat().decimalSeparator;
    for (auto& c : s)
        if (c == '.') c = sep;
    return s;
}

// Checks the text by hand and builds a copy with "." for strtod(), which alone would also take
// forms such as hexadecimal or "inf". With a comma as separator "1,5" becomes "1.5", while "1.5"
// itself is refused.
bool parseFloat(const std::string& text, double& out) {
    std::string s = trimmed(text);
    if (s.empty()) return false;
    const char sep = i18n::numberFormat().decimalSeparator;
    std::string norm;
    norm.reserve(s.size());
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') norm += s[i++];
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (std::isdigit((unsigned char)c)) {
            digits = true;
            norm += c;
        } else if (c == sep && !point) {
            point = true;
            norm += '.';
        } else {
            break;
        }
    }
    // A digit on either side of the separator is enough, but a lone sign or separator is not a
    // number.
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        norm += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) norm += s[i++];
        bool expDigits = false;
        for (; i < s.size() && std::isdigit((unsigned char)s[i]); ++i) {
            norm += s[i];
            expDigits = true;
        }
        if (!expDigits) return false;
    }
    // Whatever stopped the scan, such as a thousands separator, a second decimal separator or a
    // unit, makes the whole text invalid.
    if (i != s.size()) return false;
    char* end = nullptr;
    out = std::strtod(norm.c_str(), &end);
    return end && *end == '\0';
}

// Does not check the day against the month: the surplus runs on, so 31/02/2024 gives 2 March.
// parseDateTime() relies on this to detect such dates.
double encodeDate(int year, int month, int day) {
    return double(daysFromCivil(year, unsigned(month), unsigned(day)) + kEpochOffset);
}

double encodeTime(int hour, int minute, int second, int msec) {
    // The fraction of a day: 18:00 is 64800000 / 86400000 = 0.75. The 60.0 keeps the sum in
    // doubles.
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
}

void decodeDate(double days, int& year, int& month, int& day) {
    int64_t dia, ms;
    // Uses the same split as decodeTime(), so a time that rounds up to midnight moves the date
    // along with it.
    splitDays(days, dia, ms);
    civilFromDays(dia - kEpochOffset, year, month, day);
}

void decodeTime(double days, int& hour, int& minute, int& second, int& msec) {
    int64_t ms = msOfDay(days);
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

std::string formatDateTimeFull(double days) {
    int y, mo, d, h, mi, s, ms;
    decodeDate(days, y, mo, d);
    decodeTime(days, h, mi, s, ms);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
    return buf;
}

std::string formatDateTime(double days) {
    std::string full = formatDateTimeFull(days);
    // The time is left out only at exactly midnight; half a second past still shows 00:00:00,
    // because milliseconds count in the test but are not printed.
    return msOfDay(days) == 0 ? full.substr(0, 10) : full;
}

// Reads day/month/year with an optional hour:minute or hour:minute:second, and sets out only on
// success.
bool parseDateTime(const std::string& text, double& out) {
    std::string s = trimmed(text);
    int d = 0, mo = 0, y = 0, h = 0, mi = 0, sec = 0;
    int n = 0;
    // %n stores how many characters were read and is not counted in the result, hence the 3.
    if (std::sscanf(s.c_str(), "%2d/%2d/%4d%n", &d, &mo, &y, &n) != 3) return false;
    // The time, when there is one, comes after a blank: "1/2/24542:15" is no date.
    if (size_t(n) < s.size() && !std::isspace(static_cast<unsigned char>(s[size_t(n)])))
        return false;
    std::string rest = trimmed(s.substr(size_t(n)));
    if (!rest.empty()) {
        int m = 0;
        int got = std::sscanf(rest.c_str(), "%2d:%2d:%2d%n", &h, &mi, &sec, &m);
        if (got < 2) return false;
        // Without seconds the first scan stops before its %n and m stays 0. The shorter pattern
        // supplies the length: "10:30" gives 5, which the check below compares with the whole
        // rest.
        if (got == 2) {
            sec = 0;
            if (std::sscanf(rest.c_str(), "%2d:%2d%n", &h, &mi, &m) != 2) return false;
        }
        if (size_t(m) != rest.size()) return false;
    }
    // sscanf's numbers take a sign; a date or a time written with one is no date.
    if (s.find_first_of("+-") != std::string::npos) return false;
    // A year below 100 falls in this century: 24 is 2024 and 99 is 2099.
    if (y < 100) y += 2000;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 ||
        sec > 59)
        return false;
    double day = encodeDate(y, mo, d);
    int cy, cm, cd;
    decodeDate(day, cy, cm, cd);
    // A day too many lands early in the next month, so comparing the day alone is enough: 31/04
    // comes back as 1.
    if (cd != d) return false;  // 31/02 and the like
    out = day + encodeTime(h, mi, sec);
    return true;
}

double nowLocal() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Taken from the same clock reading as the seconds, so the two belong together. The C
    // structure used below counts years from 1900 and months from 0.
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return encodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           encodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

}  // namespace db
