#pragma once
// The ERP on a private PostgreSQL, for the suites that run on both databases: one server per test
// binary, started by the first test that asks for it, with the ERP created once (as korav-sql
// --odbc --init creates it) in a template database, with the demo plant or without rows, when a
// test first asks for it; each connect() gets a fresh copy, so every test starts as the embedded
// suites do. Stopped when the binary ends.
#include <memory>
#include <regex>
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
            // The demo's database user, whose lines the station lists (USER is the login).
            native(*s, "postgres",
                   "CREATE ROLE operador LOGIN SUPERUSER PASSWORD '" + s->password() + "'");
            return s;
        }();
        if (instance && !instance->running()) instance->start();
        return instance.get();
    }
    // Connects the database to a fresh copy of the server's ERP (the demo plant, or no rows), in
    // an ERP session: its NLS settings and, with the demo, its company, as the host hands its
    // session over. user "operador" logs in as the demo's database user instead of the superuser.
    // Returns the copy's connection string (without the password, which is the server's).
    static std::string connect(db::Database& database, const std::string& user = "postgres",
                               bool demo = true) {
        PgServer* s = server();
        // Each template is made the first time a test of the binary asks for it.
        static bool made[2] = {false, false};
        const std::string base = demo ? "korav_modelo" : "korav_vazio";
        if (!made[demo]) {
            native(*s, "postgres", "CREATE DATABASE " + base);
            db::Database init("KORAV_PG_ERP_INIT");
            init.setServer({connection(*s, base, "postgres"), s->password()});
            erp::createServerDatabase(init, "SENHADEMO1", demo);
            init.close();
            made[demo] = true;
        }
        static int copies = 0;
        const std::string name = "korav_" + std::to_string(++copies);
        native(*s, "postgres", "CREATE DATABASE " + name + " TEMPLATE " + base);
        const std::string copy = connection(*s, name, user);
        database.setServer({copy, s->password()});
        database.open();
        database.execute("BEGIN KORAV.SET_NLS_PARAMETERS; END;", {});
        if (demo) database.execute("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(1); END;", {});
        return copy;
    }
    // A fixture's statement written for the embedded engine (its names korav_pcp__caixa, its
    // korav_sysdate(), its sequence rows), run on the server as PostgreSQL takes it.
    static void exec(db::Database& database, const std::string& engineSql) {
        static const std::regex sequence(
            R"(update oracle_sequences set last_value = (\d+) where name = '(korav\w*?)__(\w+)')",
            std::regex::icase);
        static const std::regex schema(R"(\b(korav(?:_[a-z]+)?)__)");
        static const std::regex clock(R"(korav_sysdate\(\))");
        std::string sql = std::regex_replace(engineSql, sequence, "select setval('$2.$3', $1)");
        sql = std::regex_replace(sql, schema, "$1.");
        sql = std::regex_replace(sql, clock, "date_trunc('second', localtimestamp)");
        static_cast<db::OdbcBackend*>(database.server())->executeNative(sql);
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
