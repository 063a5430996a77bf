#pragma once
// A statement on a named database: SQL lines, named parameters with a data type each, and a
// client-side copy of the rows, so no engine statement stays open on the shared connection.
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/value.h"

namespace db {

class Param {
  public:
    explicit Param(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    DataType dataType() const { return type_; }
    void setDataType(DataType t) { type_ = t; }
    const Value& value() const { return value_; }
    // Keeps the declared type; an undeclared parameter takes the value's own type.
    void setValue(const Value& v);
    void setAsString(const std::string& v);
    void setAsFloat(double v);
    void setAsInteger(int32_t v);
    void setAsDateTime(double days);
    void setAsDate(double days);
    void setAsBoolean(bool v);
    void clear() { value_ = Value::null(); }
    // The value converted to the declared type; raises ConversionError when it has no such form.
    Value bindable() const;

  private:
    std::string name_;
    DataType type_ = DataType::Unknown;
    Value value_ = Value::null();
};

class Field {
  public:
    Field(const Column* column, const Value* value) : column_(column), value_(value) {}
    const std::string& name() const { return column_->name; }
    DataType dataType() const { return column_->type; }
    const Value& value() const { return *value_; }
    bool isNull() const { return value_->isNullOrEmpty(); }
    // Null reads as "", 0 or false, as a field does.
    std::string asString() const;
    double asFloat() const;
    int32_t asInteger() const;
    int64_t asInt64() const;
    double asDateTime() const;
    bool asBoolean() const;

  private:
    const Column* column_;
    const Value* value_;
};

class Query {
  public:
    explicit Query(std::string databaseName = "Data_Base");

    void setDatabaseName(const std::string& name) { databaseName_ = name; }
    const std::string& databaseName() const { return databaseName_; }

    // SQL lines; changing them closes the query and re-reads the parameter names.
    void clearSql();
    void addSql(const std::string& line);
    void setSql(const std::string& text);
    std::string sqlText() const;
    const std::vector<std::string>& sqlLines() const { return sql_; }

    Param& param(const std::string& name);  // raises Error when the SQL names no such parameter
    bool hasParam(const std::string& name) const;
    std::vector<Param>& params() { return params_; }

    void open();     // runs the statement and keeps its rows
    void execSql();  // runs a statement that returns no rows
    void close();
    bool active() const { return active_; }
    long rowsAffected() const { return result_.rowsAffected; }

    // As a dataset does: past the last row eof() is true and the fields still read the last row;
    // an empty result reads Null everywhere.
    bool eof() const { return !active_ || eof_ || result_.rows.empty(); }
    bool bof() const { return row_ == 0; }
    bool isEmpty() const { return result_.rows.empty(); }
    int recordCount() const { return int(result_.rows.size()); }
    int recNo() const { return int(row_); }
    void first() {
        row_ = 0;
        eof_ = false;
    }
    void next() {
        if (row_ + 1 < result_.rows.size())
            ++row_;
        else
            eof_ = true;
    }
    void prior() {
        eof_ = false;
        if (row_ > 0) --row_;
    }
    void last() {
        eof_ = false;
        row_ = result_.rows.empty() ? 0 : result_.rows.size() - 1;
    }
    bool locate(const std::string& field, const Value& value);  // moves to the first equal row

    int fieldCount() const { return int(result_.columns.size()); }
    Field field(int index) const;
    Field fieldByName(const std::string& name) const;  // raises Error when there is no such field
    bool hasField(const std::string& name) const;
    const std::vector<Column>& columns() const { return result_.columns; }

  private:
    void run(bool wantRows);
    void parseParams();
    std::string databaseName_;
    std::vector<std::string> sql_;
    mutable std::string text_;
    mutable bool textValid_ = false;
    std::vector<Param> params_;
    ResultSet result_;
    size_t row_ = 0;
    bool eof_ = false;
    bool active_ = false;
};

}  // namespace db
