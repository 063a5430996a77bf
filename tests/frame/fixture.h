#pragma once
// An in-memory embedded ERP database (schema and server routines, no demo rows) adopted by the
// library's "Data_Base", with helpers to put just the rows a case needs.
#include <sqlite3.h>

#include <functional>
#include <string>

#include "erp/erp.h"
#include "platform/db/database.h"

class ErpFixture {
  public:
    ErpFixture() {
        sqlite3_open(":memory:", &handle);
        erp::registerRoutines(handle);
        erp::createSchema(handle);
        exec("SELECT korav__set_nls_parameters()");  // the ERP's session, as the host hands it
    }
    ~ErpFixture() { erp::closeDatabase(handle); }
    // Raw SQL on the engine, for fixtures only (names as the engine holds them); a suite on the
    // server database sends it there instead.
    void exec(const std::string& sql) {
        if (redirect) return redirect(sql);
        char* err = nullptr;
        if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw db::Error(msg + " in: " + sql);
        }
    }
    sqlite3* handle = nullptr;
    std::function<void(const std::string&)> redirect;
};
