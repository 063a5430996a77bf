/*
 * Keeps a statement's text as lines, derives its parameters from that text, and hands both to the
 * named database, holding the returned rows in memory. Changing the text closes the query and
 * rebuilds the parameter list, so the text comes first, then the values, then open() or execSql(),
 * then the fields. Running converts each parameter to its declared type before the database sees
 * the statement. A Field points into the stored rows or at a shared Null, so it must not outlive
 * the result it came from.
 */
#include "platform/db/query.h"

#include <algorithm>
#include <cctype>

#include "platform/db/dialect.h"

namespace db {
namespace {

// Names are ASCII: fold the case without the locale's per-character calls.
char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

// Null and Empty map to Unknown, so giving an undeclared parameter a Null leaves it undeclared and
// its next value can still settle the type.
DataType typeOf(const Value& v) {
    switch (v.type()) {
        case Type::Boolean:
            return DataType::Boolean;
        case Type::Integer:
        case Type::Int64:
            return DataType::Integer;
        case Type::Double:
            return DataType::Float;
        case Type::Date:
            return DataType::DateTime;
        case Type::String:
            return DataType::String;
        case Type::Blob:
            return DataType::Blob;
        default:
            return DataType::Unknown;
    }
}

}  // namespace

// The first typed value settles an undeclared parameter: after 5 it is Integer, and a later string
// "12" is stored as text but goes out from bindable() as the integer 12.
void Param::setValue(const Value& v) {
    if (type_ == DataType::Unknown) type_ = typeOf(v);
    value_ = v;
}

// Out of line: inlined into callers, GCC 12 takes the variant's assignment for a read of an
// uninitialised alternative (-Wmaybe-uninitialized).
void Param::setAsString(const std::string& v) {
    // The setAs calls replace the declared type, where setValue() keeps it.
    type_ = DataType::String;
    value_ = Value(v);
}
void Param::setAsFloat(double v) {
    type_ = DataType::Float;
    value_ = Value(v);
}
void Param::setAsInteger(int32_t v) {
    type_ = DataType::Integer;
    value_ = Value(int(v));
}
void Param::setAsDateTime(double days) {
    type_ = DataType::DateTime;
    value_ = Value::date(days);
}
void Param::setAsDate(double days) {
    // The fraction of the day is kept; Date and DateTime differ here in the declared type alone,
    // which run() passes on with the value.
    type_ = DataType::Date;
    value_ = Value::date(days);
}
void Param::setAsBoolean(bool v) {
    type_ = DataType::Boolean;
    value_ = Value(v);
}

Value Param::bindable() const {
    // Tested before the conversions because a Null raises in most of them; a missing value goes
    // out as Null whatever the declared type.
    if (value_.isNullOrEmpty()) return Value::null();
    try {
        switch (type_) {
            case DataType::String:
                return Value(value_.toString());
            case DataType::Integer:
                // Goes through the 32-bit conversion, so 3000000000 raises instead of wrapping
                // round.
                return Value(int(value_.toInt()));
            case DataType::Float:
                return Value(value_.toDouble());
            case DataType::Date:
            case DataType::DateTime:
                return Value::date(value_.toDate());
            case DataType::Boolean:
                return Value(value_.toBool());
            case DataType::Blob:
                // A value that is not a blob gives the bytes of its text form: the integer 12
                // becomes the two characters "1" and "2".
                return value_.type() == Type::Blob ? value_ : Value::blob([&] {
                    std::string s = value_.toString();
                    return std::vector<unsigned char>(s.begin(), s.end());
                }());
            case DataType::Unknown:
                return value_;
        }
    } catch (const ConversionError& e) {
        // The conversion's own message shows only the value or its type; the name tells which
        // parameter of the statement to look at.
        throw ConversionError("Parameter '" + name_ + "': " + e.what());
    }
    return value_;
}

std::string Field::asString() const {
    // Needs no null test, since toString() already gives "" for Null and Empty. The numeric
    // readers below do need one, because converting a Null raises.
    return value_->toString();
}
double Field::asFloat() const {
    return isNull() ? 0.0 : value_->toDouble();
}
int32_t Field::asInteger() const {
    return isNull() ? 0 : value_->toInt();
}
int64_t Field::asInt64() const {
    return isNull() ? 0 : value_->toInt64();
}
double Field::asDateTime() const {
    return isNull() ? 0.0 : value_->toDate();
}
bool Field::asBoolean() const {
    return isNull() ? false : value_->toBool();
}

Query::Query(std::string databaseName) : databaseName_(std::move(databaseName)) {}

void Query::clearSql() {
    close();
    sql_.clear();
    parseParams();
}

void Query::addSql(const std::string& line) {
    close();
    sql_.push_back(line);
    parseParams();
}

void Query::setSql(const std::string& text) {
    close();
    sql_.clear();
    size_t pos = 0;
    // The test is <= so that text ending in a line break yields a last empty line: "a\n" gives "a"
    // and "", and an empty text gives one empty line.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string line =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        sql_.push_back(line);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    parseParams();
}

std::string Query::sqlText() const {
    // The lines are joined on first use and kept until parseParams() marks the text stale. Each
    // line gets a line break, the last one too.
    if (!textValid_) {
        text_.clear();
        for (auto& l : sql_) {
            text_ += l;
            text_ += '\n';
        }
        textValid_ = true;
    }
    return text_;
}

// Parameters follow the text: names it still uses keep their type and value.
void Query::parseParams() {
    // Must come before sqlText(), which would otherwise return the text from before the change.
    textValid_ = false;
    std::vector<std::string> names = dialect::parameterNames(sqlText());
    std::vector<Param> next;
    next.reserve(names.size());
    for (auto& n : names) {
        auto it = std::find_if(params_.begin(), params_.end(),
                               [&](const Param& p) { return p.name() == n; });
        next.push_back(it != params_.end() ? *it : Param(n));
    }
    params_ = std::move(next);
}

// The reference points into params_, which parseParams() replaces, so it must not be kept across a
// change of the SQL.
Param& Query::param(const std::string& name) {
    for (auto& p : params_)
        if (sameName(p.name(), name)) return p;
    throw Error("Parameter '" + name + "' not found");
}

bool Query::hasParam(const std::string& name) const {
    // Only the name asked for is folded, so this relies on the stored names being upper case
    // already.
    std::string key = upper(name);
    return std::any_of(params_.begin(), params_.end(),
                       [&](const Param& p) { return p.name() == key; });
}

void Query::run(bool wantRows) {
    // Closing first means that a failed conversion or statement leaves the query inactive and
    // without rows.
    close();
    std::vector<BoundParam> bound;
    bound.reserve(params_.size());
    for (auto& p : params_) bound.push_back(BoundParam{p.name(), p.dataType(), p.bindable()});
    // Called to refresh text_, which is then passed on directly.
    sqlText();
    // The database is looked up by name on each run, so a new database name takes effect at the
    // next one.
    result_ = Database::get(databaseName_).execute(text_, bound);
    row_ = 0;
    eof_ = false;
    active_ = wantRows;
}

void Query::open() {
    run(true);
}

void Query::execSql() {
    run(false);
}

void Query::close() {
    active_ = false;
    row_ = 0;
    eof_ = false;
    // The count outlives the rows, so rowsAffected() can still be read after the query is closed.
    long affected = result_.rowsAffected;
    result_ = ResultSet{};
    result_.rowsAffected = affected;
}

// Searches from the first row wherever the cursor stands, and leaves the cursor alone when nothing
// matches. Value's equality applies, so the integer 2 finds a stored 2.0, and Null finds a Null.
bool Query::locate(const std::string& name, const Value& value) {
    std::string key = upper(name);
    for (size_t c = 0; c < result_.columns.size(); ++c) {
        if (upper(result_.columns[c].name) != key) continue;
        for (size_t r = 0; r < result_.rows.size(); ++r)
            if (result_.rows[r][c] == value) {
                row_ = r;
                eof_ = false;
                return true;
            }
        return false;
    }
    throw Error("Field '" + name + "' not found");
}

namespace {
// A Field holds a pointer, so the Null shown for an empty result needs an object that outlives the
// call.
const Value kNull = Value::null();
}

Field Query::field(int index) const {
    // at() raises std::out_of_range on a bad index, a negative one included since it becomes a
    // huge size_t; the row access below relies on that check.
    const Column& col = result_.columns.at(size_t(index));
    if (result_.rows.empty()) return Field(&col, &kNull);
    return Field(&col, &result_.rows[row_][size_t(index)]);
}

Field Query::fieldByName(const std::string& name) const {
    // Where two columns share a name, the first one wins.
    for (size_t c = 0; c < result_.columns.size(); ++c)
        if (sameName(result_.columns[c].name, name)) return field(int(c));
    throw Error("Field '" + name + "' not found");
}

bool Query::hasField(const std::string& name) const {
    std::string key = upper(name);
    return std::any_of(result_.columns.begin(), result_.columns.end(),
                       [&](const Column& c) { return upper(c.name) == key; });
}

}  // namespace db
