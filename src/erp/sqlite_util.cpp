#include "erp/sqlite_util.h"

#include <cctype>

#include "platform/db/value.h"

namespace erp::detail {

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw db::Error(message);
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const Cell& value) {
    if (const double* d = std::get_if<double>(&value)) {
        sqlite3_bind_double(stmt_, index, *d);
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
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

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw db::Error(sqlite3_errmsg(db_));
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

double Statement::number(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const {
    const unsigned char* t = sqlite3_column_text(stmt_, column);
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
