#pragma once
// The ERP on a private PostgreSQL, for the suites that run on both databases: one server per test
// binary, started by the first test that asks for it, with the ERP created once (as korav-sql
// --odbc --init creates it); stopped when the binary ends.
#include <memory>
#include <string>

#include "erp/erp.h"
#include "platform/db/database.h"
#include "platform/db/odbc.h"
#include "support/pg_server.h"

namespace support {

class PgErp {
  public:
    // The server with the ERP, or nullptr when PostgreSQL or its ODBC driver is not installed.
    static PgServer* server() {
        static std::unique_ptr<PgServer> instance = [] {
            std::unique_ptr<PgServer> s;
            if (!PgServer::available()) return s;
            s = std::make_unique<PgServer>();
            db::Database init("KORAV_PG_ERP_INIT");
            init.setServer({s->connectionString(), s->password()});
            erp::createServerDatabase(init, "SENHADEMO1");
            init.close();
            return s;
        }();
        if (instance && !instance->running()) instance->start();
        return instance.get();
    }
    // Connects the database to the server's ERP in an ERP session: its NLS settings and its
    // company, as the host hands its session over.
    static void connect(db::Database& database) {
        PgServer* s = server();
        database.setServer({s->connectionString(), s->password()});
        database.open();
        database.execute("BEGIN KORAV.SET_NLS_PARAMETERS; END;", {});
        database.execute("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(1); END;", {});
    }
};

}  // namespace support
