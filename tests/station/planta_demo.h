#pragma once
// The demo plant in memory, adopted by the library's "Data_Base" for the session user OPERADOR,
// with small helpers to change rows and read single values back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "erp/erp.h"
#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"

class PlantaDemo {
  public:
    PlantaDemo() {
        sqlite3_open(":memory:", &handle);
        erp::registerRoutines(handle);
        erp::createSchema(handle);
        erp::loadDemoData(handle, "SENHADEMO1");
        db::dialect::setSessionUser(handle, "OPERADOR");
        exec("SELECT korav__set_nls_parameters()");  // the ERP's session, as the host hands it
        database.adopt(handle);
    }
    ~PlantaDemo() {
        database.close();
        sqlite3_close(handle);
    }
    // Raw SQL on the engine (names as the engine holds them), for fixtures.
    void exec(const std::string& sql) {
        char* erro = nullptr;
        if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
            ADD_FAILURE() << (erro ? erro : "?") << " in: " << sql;
            sqlite3_free(erro);
        }
    }
    // The first column of the first row of a statement in the ERP's dialect.
    double numero(const std::string& sql) {
        db::Query q("Data_Base");
        q.setSql(sql);
        q.open();
        return q.field(0).asFloat();
    }
    std::string texto(const std::string& sql) {
        db::Query q("Data_Base");
        q.setSql(sql);
        q.open();
        return q.isEmpty() ? "" : q.field(0).asString();
    }

    sqlite3* handle = nullptr;
    db::Database database{"Data_Base"};
};
