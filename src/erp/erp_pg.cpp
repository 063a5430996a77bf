/*
 * Builds the ERP on a PostgreSQL server out of the embedded definition, so the two share one
 * schema source. The embedded DDL is split into statements and rewritten for PostgreSQL, the
 * session tables are adapted, the PL/pgSQL routines are created, and the demo rows are then
 * generated in an in-memory SQLite database and inserted on the server table by table. The order
 * matters: schemas come before tables, tables before routines, and the demo data goes last. These
 * steps share one transaction, which is rolled back when any of them throws.
 */
#include <sqlite3.h>

#include <regex>
#include <string>
#include <vector>

#include "erp/erp.h"
#include "erp/sql_text.h"
#include "erp/sqlite_util.h"
#include "platform/db/database.h"
#include "platform/db/odbc.h"

namespace erp {
namespace {

using detail::Statement;

// The statements of an SQL text: split at a ";" that ends a line outside a $$ body, with the
// "--" comment lines dropped.
std::vector<std::string> statementsOf(const std::string& text) {
    // Lines are gathered into current until one ends a statement. While body is true a line ending
    // in ";" belongs to a routine, so it is kept and does not split.
    std::vector<std::string> out;
    std::string current;
    bool body = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t first = line.find_first_not_of(" \t");
        // Blank lines and comments are dropped only outside a body; within $$ the text is kept
        // line by line as written.
        if (!body && (first == std::string::npos || line.compare(first, 2, "--") == 0)) continue;
        // Each "$$" flips the state, so a body opened and closed on the same line leaves it as it
        // was.
        for (size_t d = line.find("$$"); d != std::string::npos; d = line.find("$$", d + 2))
            body = !body;
        current += line + "\n";
        size_t last = line.find_last_not_of(" \t\r");
        if (!body && last != std::string::npos && line[last] == ';') {
            // Cuts the statement at its final ";", which takes the newline after it away too.
            current.erase(current.find_last_of(';'));
            out.push_back(current);
            current.clear();
        }
    }
    // A last statement without a closing ";" is still returned.
    if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
    return out;
}

// The embedded schema's DDL as PostgreSQL takes it: schema__table is the table schema.table,
// Oracle's column types their PostgreSQL kin (DATE keeps the time of day, to the second), and
// the embedded engine's sequence rows real sequences.
std::vector<std::string> serverSchema() {
    // The optional middle group lets both forms match: korav__x gives schema korav, and
    // korav_pcp__pre_etiqueta gives korav_pcp and pre_etiqueta.
    static const std::regex name(R"(\b(korav(?:_[a-z]+)?)__([a-z0-9_]+)\b)");
    static const std::regex indexName(R"(INDEX (korav(?:_[a-z]+)?)\.([a-z0-9_]+) ON)");
    static const std::regex sequence(R"('(korav(?:_[a-z]+)?)__([a-z0-9_]+)')");
    // The type names match in upper case only. VARCHAR2( is replaced with its parenthesis, so
    // VARCHAR2(7) becomes varchar(7) and keeps its length.
    const std::pair<std::regex, const char*> typeMap[] = {
        {std::regex(R"(\bNUMBER\b)"), "numeric"},    {std::regex(R"(\bVARCHAR2\()"), "varchar("},
        {std::regex(R"(\bDATE\b)"), "timestamp(0)"}, {std::regex(R"(\bCLOB\b)"), "text"},
        {std::regex(R"(\bBLOB\b)"), "bytea"},
    };
    std::vector<std::string> out;
    for (const std::string& st : statementsOf(detail::kSchemaSql)) {
        if (st.find("oracle_sequences") != std::string::npos) {
            // The table of sequence rows is not created on the server; only the INSERT matters,
            // and each quoted name in it becomes a CREATE SEQUENCE.
            if (st.find("INSERT") == std::string::npos) continue;
            for (std::sregex_iterator it(st.begin(), st.end(), sequence), e; it != e; ++it)
                out.push_back("CREATE SEQUENCE " + (*it)[1].str() + "." + (*it)[2].str());
            continue;
        }
        // This pass also puts a dot into index names, as in INDEX korav_pcp.ix_a ON. PostgreSQL
        // takes no schema in the name of a new index, so the next pass turns it back into
        // korav_pcp__ix_a and must run second.
        std::string s = std::regex_replace(st, name, "$1.$2");
        s = std::regex_replace(s, indexName, "INDEX $1__$2 ON");
        for (const auto& [re, with] : typeMap) s = std::regex_replace(s, re, with);
        // oracle_roles has no "__" prefix for the name pattern to find, so it is placed in korav
        // here, the same target copyDemo uses.
        if (s.find("oracle_roles") != std::string::npos)
            s = std::regex_replace(s, std::regex(R"(\boracle_roles\b)"), "korav.oracle_roles");
        out.push_back(s);
    }
    return out;
}

// The demo plant as the embedded ERP makes it, copied table by table onto the server.
void copyDemo(db::OdbcBackend& server, const std::string& rolePassword, int plantLines) {
    sqlite3* demo = nullptr;
    if (sqlite3_open(":memory:", &demo) != SQLITE_OK) {
        sqlite3_close(demo);
        throw db::Error("Não foi possível preparar os dados de demonstração.");
    }
    // Declared ahead of the statements below, so it is destroyed after them, and it closes the
    // database when a step throws as well.
    struct Close {
        sqlite3* h;
        ~Close() { closeDatabase(h); }
    } close{demo};
    registerRoutines(demo);
    createSchema(demo);
    loadDemoData(demo, rolePassword);
    if (plantLines > 0) loadPlant(demo, plantLines);

    std::vector<std::string> tables;
    {
        // "_" is a wildcard in LIKE, so the two underscores are escaped to match literally.
        Statement t(demo,
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                    "(name LIKE 'korav%\\_\\_%' ESCAPE '\\' OR name = 'oracle_roles') "
                    "ORDER BY name");
        while (t.step()) tables.push_back(t.text(0));
    }
    for (const std::string& table : tables) {
        std::vector<std::string> columns;
        std::vector<bool> dates;
        {
            // The declared types are read because SQLite stores a type per value and has no date
            // storage class; they tell a date from a plain number further down.
            Statement c(demo, "SELECT name, upper(type) FROM pragma_table_info(?1)");
            c.bind(1, table);
            while (c.step()) {
                columns.push_back(c.text(0));
                dates.push_back(c.text(1) == "DATE");
            }
        }
        const size_t sep = table.find("__");
        const std::string target = sep == std::string::npos
                                       ? "korav." + table
                                       : table.substr(0, sep) + "." + table.substr(sep + 2);
        // Columns are named explicitly, giving for example INSERT INTO korav_pcp.t (a, b) VALUES
        // (:a, :b). The list follows the order of SELECT *, so index i means the same column in
        // both.
        std::string insert = "INSERT INTO " + target + " (", values;
        for (size_t i = 0; i < columns.size(); ++i) {
            insert += (i ? ", " : "") + columns[i];
            values += (i ? ", :" : ":") + columns[i];
        }
        insert += ") VALUES (" + values + ")";
        Statement rows(demo, "SELECT * FROM \"" + table + "\"");
        while (rows.step()) {
            std::vector<db::BoundParam> params;
            for (size_t i = 0; i < columns.size(); ++i) {
                db::BoundParam p;
                p.name = columns[i];
                for (auto& ch : p.name) ch = char(std::toupper((unsigned char)ch));
                const int ci = int(i);
                switch (sqlite3_column_type(rows.handle(), ci)) {
                    // A null says nothing about its column, so the declared type decides whether
                    // it is sent as a date or as a string.
                    case SQLITE_NULL:
                        p.type = dates[i] ? db::DataType::Date : db::DataType::String;
                        p.value = db::Value::null();
                        break;
                    case SQLITE_INTEGER:
                    case SQLITE_FLOAT:
                        // Dates are held as numbers in the embedded database; only a column
                        // declared DATE has them turned into date values.
                        p.value = dates[i] ? db::Value::date(rows.number(ci))
                                           : db::Value(rows.number(ci));
                        break;
                    case SQLITE_BLOB: {
                        // SQLite returns a null pointer for an empty blob, with a size of 0, so
                        // the range is empty and so is the vector.
                        auto* b = static_cast<const unsigned char*>(
                            sqlite3_column_blob(rows.handle(), ci));
                        p.value = db::Value::blob(std::vector<unsigned char>(
                            b, b + sqlite3_column_bytes(rows.handle(), ci)));
                        break;
                    }
                    default:
                        p.value = db::Value(rows.text(ci));
                }
                params.push_back(std::move(p));
            }
            server.execute(insert, params);
        }
    }
    // Sequences still at 0 are left out: a new PostgreSQL sequence starts at 1, and setval refuses
    // a value below its minimum.
    Statement seqs(demo, "SELECT name, last_value FROM oracle_sequences WHERE last_value > 0");
    while (seqs.step()) {
        const std::string n = seqs.text(0);
        const size_t sep = n.find("__");
        if (sep == std::string::npos) continue;
        // After setval the next value is one higher, so a last_value of 41 makes the server hand
        // out 42 and not repeat a demo id.
        server.executeNative("SELECT setval('" + n.substr(0, sep) + "." + n.substr(sep + 2) +
                             "', " + std::to_string((long long)seqs.number(1)) + ")");
    }
}

}  // namespace

void createServerDatabase(db::Database& database, const std::string& rolePassword, bool withDemo,
                          int plantLines) {
    // Checked before the database is opened, and regardless of withDemo.
    if (rolePassword.empty())
        throw db::Error("A senha da função de aplicação KORAV_USER não foi informada.");
    database.open();
    // The cast gives null for a backend of another class and for a null pointer, so one test
    // covers both.
    auto* server = dynamic_cast<db::OdbcBackend*>(database.server());
    if (!server || server->kind() != db::ServerKind::PostgreSQL)
        throw db::Error("O banco do ERP só é criado aqui num servidor PostgreSQL.");
    // The korav_pcp schema serves as the mark of an existing ERP.
    const db::ResultSet has = server->execute(
        "select count(*) from pg_catalog.pg_namespace where nspname = 'korav_pcp'", {});
    if (!has.rows.empty() && has.rows[0][0].toDouble() > 0)
        throw db::Error("O banco de dados do ERP já existe neste servidor.");
    // Issued before begin(), so the rollback below does not cover it; IF NOT EXISTS lets a
    // repeated run pass.
    server->executeNative("CREATE EXTENSION IF NOT EXISTS orafce");
    // DDL is transactional on PostgreSQL: the whole ERP lands, or nothing does.
    server->begin();
    try {
        for (const char* schema :
             {"korav", "korav_pcp", "korav_pec", "korav_ven", "korav_mat", "korav_fis"})
            server->executeNative(std::string("CREATE SCHEMA ") + schema);
        for (const std::string& st : serverSchema()) server->executeNative(st);
        // Many stations share the server: each session sees only the session rows it wrote,
        // as in the ERP's Oracle, where the hand-over rows belong to the desktop's session.
        for (const char* st : {"ALTER TABLE korav.korav_session RENAME TO korav_session_dados",
                               "ALTER TABLE korav.korav_session_dados "
                               "ADD COLUMN sessao integer NOT NULL DEFAULT pg_backend_pid()",
                               "CREATE VIEW korav.korav_session AS SELECT name, c_value, n_value "
                               "FROM korav.korav_session_dados WHERE sessao = pg_backend_pid()"})
            server->executeNative(st);
        // The key lists for IN clauses are the session's own (routines_pg.sql makes the view).
        server->executeNative("DROP TABLE korav.clausula_in");
        // The routines come after the table changes because they take up the name
        // korav.clausula_in, which the DROP has just freed.
        for (const std::string& st : statementsOf(detail::kRoutinesPgSql))
            server->executeNative(st);
        if (withDemo) copyDemo(*server, rolePassword, plantLines);
        server->commit();
    } catch (...) {
        // An error from the rollback itself is swallowed so that the rethrow below still reports
        // the failure that caused it.
        try {
            server->rollback();
        } catch (...) {
        }
        throw;
    }
}

}  // namespace erp
