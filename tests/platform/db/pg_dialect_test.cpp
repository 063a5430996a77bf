// The ERP's Oracle statements on PostgreSQL through the ODBC backend: one table of statements and
// binds with the result the ERP's Oracle gives, on a private server with orafce and a small
// schema of the ERP's shape (a table, a sequence, package routines).
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/odbc.h"
#include "platform/db/query.h"
#include "support/pg_suite.h"
#include "support/statement.h"

namespace {

using support::Binds;

// Every test starts from schemas that SetUp has just dropped and rebuilt, with one caixa row (id
// 1), so a test may insert, delete or draw sequence numbers without cleaning up. Most tests go
// through run(), which turns a row, a finished statement or an error into one string to compare.
class PgDialect : public support::PgSuite {
  protected:
    void SetUp() override {
        PgSuite::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the code
        // below would go on and use the server.
        if (IsSkipped()) return;
        database.setServer({server->connectionString(), server->password()});
        database.open();
        // The fixture is written in PostgreSQL's own SQL and needs executeNative, reached here
        // through the ODBC backend; the null check must come before the first use of the pointer.
        auto* odbc = dynamic_cast<db::OdbcBackend*>(database.server());
        ASSERT_NE(odbc, nullptr);
        ASSERT_EQ(odbc->kind(), db::ServerKind::PostgreSQL);
        // Order matters: the old schemas are dropped before being created, and the table exists
        // before the function that inserts into it. Package routines are plain functions with a
        // double underscore, so the tests' korav.pkg_teste.dobro has to end up at
        // korav.pkg_teste__dobro. In korav_set_role, IS DISTINCT FROM also rejects a NULL
        // password; with <> the condition would be NULL and the exception would not be raised.
        for (const char* sql :
             {"CREATE EXTENSION IF NOT EXISTS orafce", "DROP SCHEMA IF EXISTS korav_pcp CASCADE",
              "DROP SCHEMA IF EXISTS korav CASCADE", "CREATE SCHEMA korav_pcp",
              "CREATE SCHEMA korav",
              "CREATE TABLE korav_pcp.caixa (id numeric(10) PRIMARY KEY, nome varchar(5), "
              "peso numeric(5,2), dia timestamp(0))",
              "INSERT INTO korav_pcp.caixa VALUES (1, 'AB', 1.5, '2026-12-15 12:00:00')",
              "CREATE SEQUENCE korav_pcp.sq_caixa",
              "CREATE FUNCTION korav.pkg_teste__dobro(n numeric) RETURNS numeric "
              "LANGUAGE sql AS 'SELECT n * 2'",
              "CREATE FUNCTION korav.pkg_teste__grava(n numeric) RETURNS void LANGUAGE sql "
              "AS 'INSERT INTO korav_pcp.caixa (id) VALUES (n)'",
              "CREATE FUNCTION korav.pkg_teste__falha() RETURNS void LANGUAGE plpgsql "
              "AS $$BEGIN RAISE EXCEPTION 'ORA-20001: falha de teste'; END$$",
              "CREATE FUNCTION korav.korav_set_role(r text, p text) RETURNS void "
              "LANGUAGE plpgsql AS $$BEGIN IF p IS DISTINCT FROM 'Certa1' THEN "
              "RAISE EXCEPTION 'ORA-01979: missing or invalid password for role %', r; "
              "END IF; END$$"})
            odbc->executeNative(sql);
    }

    // The first column of the first row as text, or the error's message.
    std::string run(const std::string& sql, const Binds& binds = {}) {
        // No row and a NULL get markers of their own, so neither can be mistaken for an empty
        // string.
        return support::runStatement("Data_Base", sql, binds, [](db::Query& q) {
            return q.isEmpty()           ? "<no row>"
                   : q.field(0).isNull() ? "<null>"
                                         : q.field(0).asString();
        });
    }
    // The condition is pasted into the SQL as text, so it has to carry literals rather than binds.
    // If the query fails, run() returns the message, and std::stod throws on text that does not
    // start with a number.
    long count(const std::string& where) {
        return std::lround(std::stod(run("select count(*) from korav_pcp.caixa where " + where)));
    }

    // run() and the tests' own queries name "Data_Base" too; the names must stay equal for them to
    // use this connection.
    db::Database database{"Data_Base"};
};

TEST_F(PgDialect, StatementsGiveWhatTheErpsOracleGives) {
    const db::Value none = db::Value::null();
    // Midnight of the day stored in row 1, whose dia is 12:00. "dia between :d and :d + 1"
    // therefore matches at half a day past :d, with + 1 meaning one day.
    const double day = db::encodeDate(2026, 12, 15);
    // Many rows are chosen because plain PostgreSQL answers differently: 7/2 on integers gives 3
    // there instead of 3.5, and substr('ABCDEF', 0, 2) gives A instead of AB, since it counts
    // position 0 as a place before the first letter.
    const struct {
        const char* sql;
        Binds binds;
        const char* result;  // the first column as text, or a part of the error
    } cases[] = {
        {"select 1 x from dual", {}, "1"},
        {"select user from dual", {}, "POSTGRES"},
        {"select korav.pkg_teste.dobro(:n) from dual", {{"n", 21}}, "42"},
        // '' is NULL, as a literal, a bind and a function result; || skips NULLs.
        {"select nvl('', 'vazio') from dual", {}, "vazio"},
        {"select nvl(:p, 'X') from dual", {{"p", ""}}, "X"},
        {"select nvl(:p, 'X') from dual", {{"p", "A"}}, "A"},
        {"select nvl(:n, 0) + 1 from dual", {{"n", none}}, "1"},
        {"select trim('   ') from dual", {}, "<null>"},
        {"select substr('ABCDEF', 0, 2) from dual", {}, "AB"},
        {"select substr(:t, 7) from dual", {{"t", "ABC"}}, "<null>"},
        {"select 'a' || null || :p || 'b' from dual", {{"p", none}}, "ab"},
        {"select null || '' from dual", {}, "<null>"},
        {"select concat(:p, '') from dual", {{"p", ""}}, "<null>"},
        {"select 'peso ' || :p from dual", {{"p", 1.5}}, "peso 1.5"},
        // DECODE: NULL matches NULL; a bind of any numeric type matches a number.
        {"select decode(:n, 0, 'ZERO', 1, 'UM', 'OUTRO') from dual", {{"n", 1}}, "UM"},
        {"select decode(:n, 0, 'ZERO', 1, 'UM', 'OUTRO') from dual", {{"n", 0.0}}, "ZERO"},
        {"select decode(:n, 0, 'ZERO', 1, 'UM', 'OUTRO') from dual", {{"n", none}}, "OUTRO"},
        {"select decode(:t, 'S', 1, 0) from dual", {{"t", "S"}}, "1"},
        {"select decode(null, null, 'N', 'X') from dual", {}, "N"},
        {"select decode(:n, 'S', 'sim', 'não') from dual", {{"n", 1.0}}, "não"},
        {"select decode('1', 1, 'um', 'outro') from dual", {}, "um"},
        {"select nvl2(:p, 'S', 'N') from dual", {{"p", ""}}, "N"},
        // Arithmetic as Oracle's: no truncating division, + - || left to right.
        {"select to_char(7/2) from dual", {}, "3.5"},
        {"select 1 + 2 * 3 - 4 from dual", {}, "3"},
        {"select 1/0 from dual", {}, "division by zero"},
        {"select to_char(1234.5, 'FM9999.00') from dual", {}, "1234.50"},
        {"select to_char(:id, 'FM000000000') from dual", {{"id", 4321.0}}, "000004321"},
        {"select to_char(1234.5, 'FM9G990D00', 'NLS_NUMERIC_CHARACTERS='',.''') from dual",
         {},
         "1.234,50"},
        {"select to_char(1234.5, 'FM9990.00', 'NLS_NUMERIC_CHARACTERS='',.''') from dual",
         {},
         "1234.50"},
        {"select to_char(:d, 'DD/MM/YYYY') from dual", {{"d", db::Value::date(day)}}, "15/12/2026"},
        {"select to_char(trunc(to_date('15/12/2026 10:30', 'DD/MM/YYYY HH24:MI')) + 1, "
         "'DD/MM/YYYY HH24:MI') from dual",
         {},
         "16/12/2026 00:00"},
        {"select to_char(trunc(sysdate), 'HH24:MI:SS') from dual", {}, "00:00:00"},
        {"select to_char(round(2.345, 2)) from dual", {}, "2.35"},
        // The ERP's names: schemas, quoted upper-case names, binds compared with columns.
        {"select nome from korav_pcp.caixa where id = :id", {{"id", 1.0}}, "AB"},
        {"select \"NOME\" from korav_pcp.caixa where id = :id", {{"id", 1}}, "AB"},
        {"select c.nome \"Apelido\" from korav_pcp.caixa c where c.peso = :p", {{"p", 1.5}}, "AB"},
        {"select count(*) from korav_pcp.caixa where nome in (:a, 'X') and dia between :d and "
         ":d + 1",
         {{"a", "AB"}, {"d", db::Value::date(day)}},
         "1"},
        {"select unique nome from korav_pcp.caixa where id = 1 minus select 'X' from dual",
         {},
         "AB"},
        {"select nome from korav_pcp.caixa where id ^= 2 fetch first 1 rows only", {}, "AB"},
        // What Oracle refuses fails here too.
        {"select \"nome\" from korav_pcp.caixa", {}, "ORA-00904"},
        {"select 1 from dual limit 1", {}, "LIMIT is not Oracle syntax"},
        {"select ifnull(null, 1) from dual", {}, "IFNULL() (an SQLite function)"},
        {"select 1 from korav_pcp.caixa a, dual d where a.id(+) = 1", {}, "(+)"},
        {"select 1 from dual;", {}, "';' ends PL/SQL blocks only"},
        {"select 1", {}, "SELECT without FROM"},
        {"insert into korav_pcp.caixa (id, nome) values (9, 'ABCDEF')", {}, "too long"},
        {"insert into korav_pcp.caixa (id, peso) values (9, 1234.5)", {}, "numeric field overflow"},
    };
    // The rows share one schema, and the two inserts at the end are expected to fail, so no row
    // changes the data another one reads.
    for (const auto& c : cases) {
        const std::string got = run(c.sql, c.binds);
        // Searching for a part lets an error row quote only the stable piece of a message. EXPECT
        // keeps the loop going, so one run reports each mismatch.
        EXPECT_NE(got.find(c.result), std::string::npos)
            << c.sql << "\n  gives: " << got << "\n  wanted: " << c.result;
    }
}

TEST_F(PgDialect, SysdateIsTheLocalClockAsADate) {
    // Queried directly because run() gives only the first column as text, while this test needs
    // the data type and both columns.
    db::Query q("Data_Base");
    q.setSql("select sysdate, sysdate + 1 amanha from dual");
    q.open();
    ASSERT_EQ(q.columns()[0].name, "SYSDATE");
    EXPECT_EQ(q.fieldByName("SYSDATE").dataType(), db::DataType::Date);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so December 2026 arrives as 126 and 11.
    const double here = db::encodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
                        db::encodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
    // Date values count days, so 5.0 / 86400 is five seconds. A server clock on UTC would miss by
    // whole hours wherever the local zone is not UTC.
    EXPECT_NEAR(q.fieldByName("SYSDATE").asDateTime(), here, 5.0 / 86400);
    // Both columns must come from the same reading of the clock; the tolerance, under a tenth of a
    // millisecond, only absorbs floating-point rounding.
    EXPECT_NEAR(q.fieldByName("amanha").asDateTime() - q.fieldByName("SYSDATE").asDateTime(), 1,
                1e-9);
}

TEST_F(PgDialect, SequencesAndDmlKeepOraclesForms) {
    // Must run before any nextval: the sequence is new, and currval is an error until this session
    // has drawn a number.
    EXPECT_EQ(run("select korav_pcp.sq_caixa.currval from dual").find("not yet defined") !=
                  std::string::npos,
              true);
    EXPECT_EQ(run("select korav_pcp.sq_caixa.nextval from dual"), "1");
    EXPECT_EQ(run("select korav_pcp.sq_caixa.nextval id from dual"), "2");
    // currval repeats 2 without drawing, which is why the insert below gets id 3.
    EXPECT_EQ(run("select korav_pcp.sq_caixa.currval from dual"), "2");
    EXPECT_EQ(run("insert into korav_pcp.caixa (id, nome, dia) "
                  "values (korav_pcp.sq_caixa.nextval, :nome, sysdate)",
                  {{"nome", "CD"}}),
              "done");
    EXPECT_EQ(count("id = 3 and nome = 'CD' and dia >= trunc(sysdate)"), 1);
    // The empty bind must be stored as NULL, as Oracle does; PostgreSQL by itself would keep ''
    // and the "nome is null" count would be 0.
    EXPECT_EQ(run("update korav_pcp.caixa c set nome = :nome where c.id = :id",
                  {{"nome", ""}, {"id", 3}}),
              "done");
    EXPECT_EQ(count("id = 3 and nome is null"), 1);
    // Oracle lets DELETE omit FROM, which PostgreSQL's own grammar requires.
    EXPECT_EQ(run("delete korav_pcp.caixa where id = :id", {{"id", 3}}), "done");
    EXPECT_EQ(count("id = 3"), 0);
}

TEST_F(PgDialect, ABlockLandsWhollyOrNotAtAll) {
    // One bind serves both uses of :n, so the calls insert ids 10 and 11.
    EXPECT_EQ(run("BEGIN korav.pkg_teste.grava(:n); korav.pkg_teste.grava(:n + 1); NULL; END;",
                  {{"n", 10}}),
              "done");
    EXPECT_EQ(count("id in (10, 11)"), 2);
    // The first call inserts 12 before the second raises, so the count of 0 below shows that the
    // whole block was undone.
    EXPECT_NE(run("BEGIN korav.pkg_teste.grava(12); korav.pkg_teste.falha; END;")
                  .find("ORA-20001: falha de teste"),
              std::string::npos);
    EXPECT_EQ(count("id = 12"), 0);
    // Id 10 is still there from the first block, so the primary key refuses it.
    EXPECT_NE(run("BEGIN korav.pkg_teste.grava(:n); END;", {{"n", 10}}).find("duplicate key"),
              std::string::npos);
    EXPECT_NE(run("BEGIN IF 1 = 1 THEN NULL; END IF; END;").find("not supported"),
              std::string::npos);
}

// Oracle undoes only the statement that failed; the rest of the commit block stays and commits.
TEST_F(PgDialect, AFailedStatementInACommitBlockUndoesOnlyItself) {
    // Inside a transaction PostgreSQL normally refuses everything after an error until a rollback.
    // The later statements can succeed only if each failure is undone on its own.
    database.startTransaction();
    EXPECT_EQ(run("insert into korav_pcp.caixa (id) values (20)"), "done");
    EXPECT_NE(run("insert into korav_pcp.caixa (id) values (20)").find("duplicate key"),
              std::string::npos);
    EXPECT_NE(run("BEGIN korav.pkg_teste.grava(21); korav.pkg_teste.falha; END;").find("ORA-20001"),
              std::string::npos);
    // Runs after two failures, showing that the transaction is still usable.
    EXPECT_EQ(run("BEGIN korav.pkg_teste.grava(22); END;"), "done");
    database.commit();
    // Ids 20 and 22 remain; 21 was inserted by the block that then raised, so it went with it.
    EXPECT_EQ(count("id in (20, 21, 22)"), 2);
    EXPECT_EQ(count("id = 21"), 0);
}

TEST_F(PgDialect, SetRoleNeverPutsThePasswordInTheStatementOrTheError) {
    EXPECT_EQ(run("SET ROLE KORAV_USER IDENTIFIED BY \"Certa1\""), "done");
    // korav_set_role accepts only Certa1, and its exception names the role but not the password.
    const std::string wrong = run("SET ROLE KORAV_USER IDENTIFIED BY \"Errada9\"");
    EXPECT_NE(wrong.find("ORA-01979"), std::string::npos) << wrong;
    EXPECT_EQ(wrong.find("Errada9"), std::string::npos) << wrong;
    // Translating without running shows the SQL text itself, which the error check above cannot:
    // the password must be missing there and handed over separately in secret.
    const db::dialect::ServerTranslation tr =
        db::dialect::translateForPostgres("SET ROLE KORAV_USER IDENTIFIED BY \"Errada9\"", {});
    // Stops the test here if the count differs, because the next line indexes the first statement.
    ASSERT_EQ(tr.statements.size(), 1u);
    EXPECT_EQ(tr.statements[0].find("Errada9"), std::string::npos);
    EXPECT_EQ(tr.secret, "Errada9");
}

}  // namespace
