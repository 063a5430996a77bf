#pragma once
// The demo plant in memory, adopted by the library's "Data_Base" for the session user OPERADOR,
// with small helpers to change rows and read single values back; or, for a suite on both
// databases, the demo plant on the private PostgreSQL (logged in as OPERADOR).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "erp/erp.h"
#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "support/pg_erp.h"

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
        erp::closeDatabase(handle);
    }
    // Moves "Data_Base" to the ERP on the server; false when it cannot run here.
    bool noServidor() {
        if (!support::PgErp::server()) return false;
        servidor = true;
        support::PgErp::connect(database, "operador");
        return true;
    }
    // Raw SQL on the engine (names as the engine holds them), for fixtures; on the server as
    // PostgreSQL takes it.
    void exec(const std::string& sql) {
        if (servidor) {
            try {
                support::PgErp::exec(database, sql);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what() << " in: " << sql;
            }
            return;
        }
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
    bool servidor = false;
    db::Database database{"Data_Base"};
};
