// The layer fails where the ERP's Oracle fails, with Oracle's code, and gives Oracle's result
// where Oracle gives one: one table of statements on a session under the ERP's NLS settings
// (dates DD/MM/YYYY, decimal comma), on an in-memory table with declared Oracle types.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "support/statement.h"

namespace {

// gtest builds the fixture anew for each TEST_F, so rows written by one test are gone in the next.
// Within one test the statements share the table.
class Strict : public ::testing::Test {
  protected:
    void SetUp() override {
        sqlite3_open(":memory:", &handle);
        // SQLite itself has no TO_CHAR, TO_DATE or NVL, so the layer's functions must be installed
        // on a connection before the statements below can run on it. The fresh handle of the last
        // test needs its own call.
        db::dialect::installBuiltins(handle);
        // The double underscore stands for the dot between schema and table: the statements call
        // this table korav_pcp.caixa. A date is stored as a day number with the time as its
        // fraction, so 46006.5 is 15/12/2025 at 12:00.
        sqlite3_exec(handle,
                     "CREATE TABLE korav_pcp__caixa (id NUMBER(10) PRIMARY KEY, nome VARCHAR2(5), "
                     "peso NUMBER(5,2), dia DATE, obs CLOB, letras NVARCHAR2(5));"
                     "INSERT INTO korav_pcp__caixa VALUES (1, 'AB', 1.5, 46006.5, NULL, NULL);",
                     nullptr, nullptr, nullptr);
        db::dialect::setSessionNls(handle, "NLS_DATE_FORMAT", "DD/MM/YYYY");
        // The decimal character comes first, the group separator second. With ",." the text '1,5'
        // is a number and '1.5' is not.
        db::dialect::setSessionNls(handle, "NLS_NUMERIC_CHARACTERS", ",.");
        database.adopt(handle);
    }
    void TearDown() override {
        // The database lets go of the handle before it is closed: sqlite3_close answers
        // SQLITE_BUSY and leaves the connection open while a prepared statement on it is not
        // finalized.
        database.close();
        sqlite3_close(handle);
    }
    // The first column of the first row as text, or the error's message.
    std::string run(const std::string& sql, const support::Binds& binds = {}) {
        // "<no row>" keeps an empty result apart from a first column that is NULL or empty text. A
        // write that succeeds comes back as "done", so one string tells the outcome of queries,
        // writes and failures alike.
        return support::runStatement("Data_Base", sql, binds, [](db::Query& q) {
            return q.isEmpty() ? "<no row>" : q.field(0).asString();
        });
    }

    sqlite3* handle = nullptr;
    // Statements reach this connection by name, so the name here must equal the one given in run
    // and to db::Query.
    db::Database database{"Data_Base"};
};

// The cases run in order on one table, so rows of successful inserts stay: ids 2 and 6 are taken
// once their "done" cases have run. A refused write must leave the table as it was; later cases
// still expect 'AB' in row 1 after the update to 'ABXYZW' is refused.
TEST_F(Strict, StatementsFailWhereOracleFailsAndAgreeWhereItAnswers) {
    using B = std::vector<std::pair<std::string, db::Value>>;
    // For VARCHAR2(5), 'ÀBC' is 4 bytes in UTF-8 and fits, while 'ÀÉÎÕÜ' is 10 and does not;
    // NVARCHAR2(5) takes those same five characters and refuses a sixth. NUMBER(5,2) leaves three
    // digits before the decimal character, so it ends at 999.99 and 1234.5 is too large.
    const struct {
        const char* sql;
        // Names go without the colon. A value bound as text is converted to the type of the column
        // it meets: "1,5" finds peso 1.5, and a date text with a time gives ORA-01830 because the
        // session's format ends at the year.
        B binds;
        // In a TO_CHAR mask D and G follow the session, but a written '.' stays a point, hence
        // "1234.5" under 'FM9999.99'. The space before "1.234,50" is the place of the sign, which
        // FM removes.
        const char* expect;  // Oracle's answer, or what its error message holds
    } cases[] = {
        // Division and invalid numbers, also where the conversion is implicit.
        {"select 1/0 x from dual", {}, "ORA-01476: divisor is equal to zero"},
        {"select to_char(7/2) x from dual", {}, "3,5"},
        {"select 'abc' + 1 x from dual", {}, "ORA-01722: invalid number"},
        {"select to_char('1,5' * 2) x from dual", {}, "3"},
        {"select to_number('1.5') x from dual", {}, "ORA-01722"},
        {"select to_char(to_number('1,25')) x from dual", {}, "1,25"},
        {"select nome from korav_pcp.caixa where id = 'abc'", {}, "ORA-01722"},
        {"select nome from korav_pcp.caixa where id = :id", {{"id", db::Value("1")}}, "AB"},
        {"select nome from korav_pcp.caixa where peso = :p", {{"p", db::Value("1,5")}}, "AB"},
        {"select nome from korav_pcp.caixa where peso = :p",
         {{"p", db::Value("1.5")}},
         "ORA-01722"},
        {"select nome from korav_pcp.caixa where id in (:a, 'x')",
         {{"a", db::Value(1.0)}},
         "ORA-01722"},
        // NLS_NUMERIC_CHARACTERS in TO_CHAR and in numbers written as text.
        {"select to_char(1234.5, '9G999D99') x from dual", {}, " 1.234,50"},
        {"select to_char(1234.5, 'FM9999.99') x from dual", {}, "1234.5"},
        {"select 'peso ' || 1.5 x from dual", {}, "peso 1,5"},
        {"select concat('a', 2.5) x from dual", {}, "a2,5"},
        // Dates as text under NLS_DATE_FORMAT.
        {"select to_char(to_date('15/12/2025')) x from dual", {}, "15/12/2025"},
        {"select to_date('15/12/2025 10:00:00') x from dual", {}, "ORA-01830"},
        {"select to_char(dia, 'DD/MM/YYYY HH24:MI') x from korav_pcp.caixa",
         {},
         "15/12/2025 12:00"},
        {"select nome from korav_pcp.caixa where dia > :d", {{"d", db::Value("14/12/2025")}}, "AB"},
        {"select nome from korav_pcp.caixa where dia > :d",
         {{"d", db::Value("14/12/2025 10:00:00")}},
         "ORA-01830"},
        {"select to_date('15-12-2025x', 'DD-MM-YYYY\"y\"') x from dual", {}, "ORA-01861"},
        // Values written into columns: the declared sizes hold.
        {"insert into korav_pcp.caixa (id, nome) values (2, :n)",
         {{"n", db::Value("ABCDEF")}},
         "ORA-12899: value too large for column \"KORAV_PCP\".\"CAIXA\".\"NOME\" (actual: 6, "
         "maximum: 5)"},
        // VARCHAR2(n) counts bytes, as the ERP's Oracle declares it; NVARCHAR2(n) characters.
        {"insert into korav_pcp.caixa (id, nome) values (2, :n)",
         {{"n", db::Value("ÀÉÎÕÜ")}},
         "ORA-12899: value too large for column \"KORAV_PCP\".\"CAIXA\".\"NOME\" (actual: 10, "
         "maximum: 5)"},
        {"insert into korav_pcp.caixa (id, nome) values (2, :n)", {{"n", db::Value("ÀBC")}}, "done"},
        {"insert into korav_pcp.caixa (id, letras) values (6, :n)",
         {{"n", db::Value("ÀÉÎÕÜ")}},
         "done"},
        {"insert into korav_pcp.caixa (id, letras) values (7, :n)",
         {{"n", db::Value("ÀÉÎÕÜA")}},
         "ORA-12899: value too large for column \"KORAV_PCP\".\"CAIXA\".\"LETRAS\" (actual: 6, "
         "maximum: 5)"},
        {"update korav_pcp.caixa set nome = nome || 'XYZW' where id = 1", {}, "ORA-12899"},
        {"insert into korav_pcp.caixa (id, peso) values (3, 1234.5)",
         {},
         "ORA-01438: value larger than specified precision allowed for this column"},
        {"insert into korav_pcp.caixa (id, peso) values (3, :p)",
         {{"p", db::Value("1.5")}},
         "ORA-01722"},
        {"insert into korav_pcp.caixa (id, dia) values (4, :d)",
         {{"d", db::Value("15/12/2025 10:00:00")}},
         "ORA-01830: date format picture ends before converting entire input string (column "
         "\"KORAV_PCP\".\"CAIXA\".\"DIA\")"},
        {"insert into korav_pcp.caixa values (5, 'A', 1, :d, NULL, NULL)",
         {{"d", db::Value("31/02/2025")}},
         "ORA-01847"},
        // Quoted names match exactly.
        {"select \"nome\" from korav_pcp.caixa", {}, "ORA-00904: \"nome\": invalid identifier"},
        {"select \"NOME\" from korav_pcp.caixa", {}, "AB"},
        {"select x.\"Apelido\" from (select nome \"Apelido\" from korav_pcp.caixa) x", {}, "AB"},
        // Forms the engine takes and Oracle refuses, by name.
        {"select nome apelido from korav_pcp.caixa where apelido = 'AB'", {}, "ORA-00904"},
        {"select nome apelido, count(*) n from korav_pcp.caixa group by apelido", {}, "ORA-00904"},
        {"select nvl(nome, 'x') nome from korav_pcp.caixa where nome = 'AB'", {}, "AB"},
        {"select nome, count(*) n from korav_pcp.caixa group by 1",
         {},
         "GROUP BY a select-list position"},
        {"select nome from korav_pcp.caixa where 1 = TRUE", {}, "TRUE"},
        {"insert into korav_pcp.caixa (id) values (7), (8)", {}, "multi-row VALUES"},
        {"select nome from korav_pcp.caixa where id in ()", {}, "IN () with an empty list"},
        {"update korav_pcp.caixa set nome = 'x' from dual", {}, "UPDATE ... FROM"},
        {"with recursive r as (select 1 n from dual) select n from r", {}, "WITH RECURSIVE"},
        {"select nome from korav_pcp.caixa order by nome collate nocase", {}, "COLLATE"},
        {"select count(*) filter (where id > 0) n from korav_pcp.caixa", {}, "FILTER"},
        {"select concat('a', 'b', 'c') x from dual", {}, "ORA-00909"},
    };
    for (const auto& c : cases) {
        const std::string got = run(c.sql, c.binds);
        // A result is compared whole; an error by the code and words it must carry.
        if (got != c.expect) {
            // EXPECT lets the loop go on after a mismatch, so one run lists all the statements
            // that differ.
            EXPECT_NE(got.find(c.expect), std::string::npos) << c.sql << "\n  got: " << got;
        }
    }
}

TEST_F(Strict, WrittenValuesTakeTheColumnsTypes) {
    // The values arrive in other types than their columns: a number for the VARCHAR2, texts for
    // the NUMBER and the DATE. The outcome is not looked at here; a refused insert shows below as
    // "<no row>".
    run("insert into korav_pcp.caixa (id, nome, peso, dia) values (9, :n, :p, :d)",
        {{"n", db::Value(2.5)}, {"p", db::Value("1,257")}, {"d", db::Value("01/01/1900")}});
    EXPECT_EQ(run("select nome from korav_pcp.caixa where id = 9"), "2,5");
    // The text is read as 1.257 and rounded to the two decimals of NUMBER(5,2). Surplus decimals
    // are rounded, whereas surplus integer digits give ORA-01438.
    EXPECT_EQ(run("select to_char(peso) from korav_pcp.caixa where id = 9"), "1,26");
    // This date is day number 2 on the scale where 15/12/2025 is 46006, so a very small number
    // must still read back as a date.
    EXPECT_EQ(run("select to_char(dia, 'DD/MM/YYYY') from korav_pcp.caixa where id = 9"),
              "01/01/1900");
}

TEST_F(Strict, ExpressionsOverDateColumnsAreDates) {
    db::Query q("Data_Base");
    // SQLite reports a declared type for a bare column but none for an expression, so the layer
    // has to derive the type. A date plus days is a date, the difference of two dates is a number
    // of days, and TO_CHAR gives text.
    q.setSql(
        "select trunc(dia) d1, dia + 1 d2, nvl(dia, sysdate) d3, dia - dia n1, "
        "to_char(dia, 'DD') t1, peso p1 from korav_pcp.caixa");
    q.open();
    for (const char* date : {"D1", "D2", "D3"})
        EXPECT_EQ(q.fieldByName(date).dataType(), db::DataType::Date) << date;
    for (const char* other : {"N1", "T1", "P1"})
        EXPECT_NE(q.fieldByName(other).dataType(), db::DataType::Date) << other;
    // TRUNC drops the time of day: 46006.5 becomes 46006.
    EXPECT_EQ(q.fieldByName("D1").asDateTime(), 46006);
}

TEST_F(Strict, SessionSettingsAreOraclesUntilTheSessionSetsThem) {
    // The fixture has already changed the settings of its own handle. Oracle's defaults on a
    // second one show that settings belong to a connection and not to the process.
    sqlite3* fresh = nullptr;
    sqlite3_open(":memory:", &fresh);
    db::dialect::installBuiltins(fresh);
    EXPECT_EQ(db::dialect::sessionNls(fresh, "NLS_DATE_FORMAT"), "DD-MON-RR");
    EXPECT_EQ(db::dialect::sessionNls(fresh, "NLS_NUMERIC_CHARACTERS"), ".,");
    // The decimal character and the group separator must differ, or a text such as "1,234" would
    // have two readings. A bad setting fails in the call that makes it, before a statement can use
    // it.
    EXPECT_THROW(db::dialect::setSessionNls(fresh, "NLS_NUMERIC_CHARACTERS", ",,"), db::Error);
    EXPECT_THROW(db::dialect::setSessionNls(fresh, "NLS_DATE_FORMAT", "XX/QQ"), db::Error);
    sqlite3_close(fresh);
    EXPECT_EQ(database.columnLength("KORAV_PCP.CAIXA", "NOME"), 5);
    // The same declared 5 means bytes for VARCHAR2 and characters for NVARCHAR2, so code that
    // checks a text against the length needs the unit too.
    EXPECT_EQ(database.columnSize("KORAV_PCP.CAIXA", "NOME").unit,
              db::ColumnSize::Unit::Utf8Bytes);
    EXPECT_EQ(database.columnSize("KORAV_PCP.CAIXA", "LETRAS").length, 5);
    EXPECT_EQ(database.columnSize("KORAV_PCP.CAIXA", "LETRAS").unit,
              db::ColumnSize::Unit::Characters);
    // 0 is the answer both for a column without a declared length, such as a CLOB, and for a
    // column that does not exist. Schema, table and column are found in either letter case.
    EXPECT_EQ(database.columnLength("korav_pcp.caixa", "obs"), 0);
    EXPECT_EQ(database.columnLength("KORAV_PCP.CAIXA", "NAO_EXISTE"), 0);
}

}  // namespace
