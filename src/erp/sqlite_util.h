#pragma once
// Small helpers over the engine's C interface for the embedded ERP's own statements (plain SQLite
// text, run on the connection that called a routine or that is being set up).
#include <sqlite3.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace erp::detail {

// A value bound to or read from a statement: NULL, a number or a text.
using Cell = std::variant<std::monostate, double, std::string>;

class Statement {
  public:
    // With keep, the statement stays prepared on its connection for the next Statement of the
    // same text (a routine called on every box prepares it once) and is only reset at the end;
    // a kept statement already in use (a routine reached again from inside it, or another thread)
    // is prepared afresh for this use. releaseKeptStatements finalizes them.
    Statement(sqlite3* db, const std::string& sql, bool keep = false);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const Cell& value);
    Statement& bindValue(int index, sqlite3_value* value);
    // Steps once; false when there is no (more) row. Raises db::Error with the engine's message.
    bool step();

    bool isNull(int column) const;
    double number(int column) const;
    std::string text(int column) const;
    std::optional<double> optNumber(int column) const;
    std::optional<std::string> optText(int column) const;
    sqlite3_stmt* handle() const { return stmt_; }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool* inUse_ = nullptr;  // the kept statement's mark, while this object holds it
};

// Finalizes the statements kept on the connection; the engine closes no connection that still
// holds statements.
void releaseKeptStatements(sqlite3* db);

// Runs statements that return no rows (several, separated by ";"); raises db::Error.
void exec(sqlite3* db, const std::string& sql);

// The engine's clock (SYSDATE) and session user (USER) of this connection.
double sysdate(sqlite3* db);
std::string sessionUser(sqlite3* db);

// Oracle's names for the embedded tables: korav_pcp__pre_etiqueta.id_pre_etiqueta becomes
// KORAV_PCP.PRE_ETIQUETA.ID_PRE_ETIQUETA.
std::string oracleName(const std::string& embeddedName);

}  // namespace erp::detail
