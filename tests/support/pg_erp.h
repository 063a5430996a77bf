#pragma once
// The ERP on a private PostgreSQL, for the suites that run on both databases: one server per test
// binary, started by the first test that asks for it, with the ERP created once (as korav-sql
// --odbc --init creates it) in a template database; each connect() gets a fresh copy of it, so
// every test starts from the demo plant as the embedded suites do. Stopped when the binary ends.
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
            native(*s, "postgres", "CREATE DATABASE korav_modelo");
            // The demo's database user, whose lines the station lists (USER is the login).
            native(*s, "postgres",
                   "CREATE ROLE operador LOGIN SUPERUSER PASSWORD '" + s->password() + "'");
            db::Database init("KORAV_PG_ERP_INIT");
            init.setServer({connection(*s, "korav_modelo", "postgres"), s->password()});
            erp::createServerDatabase(init, "SENHADEMO1");
            init.close();
            return s;
        }();
        if (instance && !instance->running()) instance->start();
        return instance.get();
    }
    // Connects the database to a fresh copy of the server's ERP, in an ERP session: its NLS
    // settings and its company, as the host hands its session over. user "operador" logs in as
    // the demo's database user instead of the superuser.
    static void connect(db::Database& database, const std::string& user = "postgres") {
        PgServer* s = server();
        static int copies = 0;
        const std::string name = "korav_" + std::to_string(++copies);
        native(*s, "postgres", "CREATE DATABASE " + name + " TEMPLATE korav_modelo");
        database.setServer({connection(*s, name, user), s->password()});
        database.open();
        database.execute("BEGIN KORAV.SET_NLS_PARAMETERS; END;", {});
        database.execute("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(1); END;", {});
    }

  private:
    static std::string connection(const PgServer& s, const std::string& base,
                                  const std::string& user) {
        std::string c = s.connectionString();
        c.replace(c.find("Database=postgres"), 17, "Database=" + base);
        c.replace(c.find("Username=postgres"), 17, "Username=" + user);
        return c;
    }
    static void native(const PgServer& s, const std::string& base, const std::string& sql) {
        db::Database admin("KORAV_PG_ADMIN");
        admin.setServer({connection(s, base, "postgres"), s.password()});
        admin.open();
        static_cast<db::OdbcBackend*>(admin.server())->executeNative(sql);
        admin.close();
    }
};

}  // namespace support
