#pragma once
// A database value with the variant rules the station relies on: Null and Empty, text of a
// number, number of a text, and dates as day counts (day 0 = 30/12/1899, time as the fraction).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace db {

// Raised for every failure of the database layer; what() is the database's own message.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised by a server database's driver: what() is the driver's message, sqlState() its SQLSTATE.
class DriverError : public Error {
  public:
    DriverError(std::string sqlState, const std::string& message, bool lost = false)
        : Error(message), sqlState_(std::move(sqlState)), lost_(lost) {}
    const std::string& sqlState() const { return sqlState_; }
    // The connection is gone (class 08, or the driver found it dead): the next statement
    // connects again.
    bool connectionLost() const { return lost_ || sqlState_.rfind("08", 0) == 0; }

  private:
    std::string sqlState_;
    bool lost_;
};

// Raised when a value cannot become the type asked for.
class ConversionError : public Error {
  public:
    using Error::Error;
};

enum class Type { Empty, Null, Boolean, Integer, Int64, Double, Date, String, Blob };

struct DateTag {
    double days;
};

class Value {
  public:
    Value() = default;  // Empty
    Value(bool b) : type_(Type::Boolean), data_(b) {}
    Value(int i) : type_(Type::Integer), data_(int64_t{i}) {}
    Value(int64_t i) : type_(Type::Int64), data_(i) {}
    Value(double d) : type_(Type::Double), data_(d) {}
    Value(DateTag d) : type_(Type::Date), data_(d.days) {}
    Value(std::string s) : type_(Type::String), data_(std::move(s)) {}
    Value(const char* s) : Value(std::string(s)) {}
    static Value null() {
        Value v;
        v.type_ = Type::Null;
        return v;
    }
    static Value date(double days) { return Value(DateTag{days}); }
    static Value blob(std::vector<unsigned char> bytes);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isEmpty() const { return type_ == Type::Empty; }
    // Null or Empty: no value at all.
    bool isNullOrEmpty() const { return type_ == Type::Null || type_ == Type::Empty; }
    bool isNumeric() const;

    // Conversions; each raises ConversionError when the value has no such form
    // (Null and Empty included, except toString which gives "" for them).
    std::string toString() const;
    double toDouble() const;
    int32_t toInt() const;
    int64_t toInt64() const;
    bool toBool() const;
    double toDate() const;
    const std::vector<unsigned char>& toBlob() const;

    bool operator==(const Value& o) const;

  private:
    Type type_ = Type::Empty;
    std::variant<std::monostate, bool, int64_t, double, std::string, std::vector<unsigned char>>
        data_;
};

// Text <-> number and date forms shared by values, fields and the station's helpers; they follow
// the library's number format (decimal and thousands separators) and its short date format.
std::string formatFloat(double v);                      // shortest round-trip form, up to 15 digits
bool parseFloat(const std::string& text, double& out);  // trims blanks; false when not a number
std::string formatDateTime(double days);      // "dd/mm/yyyy hh:mm:ss", or the date alone at 0h
std::string formatDateTimeFull(double days);  // always "dd/mm/yyyy hh:mm:ss"
bool parseDateTime(const std::string& text, double& out);  // "dd/mm/yyyy[ hh:mm[:ss]]"
double encodeDate(int year, int month, int day);
double encodeTime(int hour, int minute, int second, int msec = 0);
void decodeDate(double days, int& year, int& month, int& day);
void decodeTime(double days, int& hour, int& minute, int& second, int& msec);
double nowLocal();  // the local clock as a day count

}  // namespace db
