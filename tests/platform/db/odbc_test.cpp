/*
 * Checks the ODBC backend at three depths: its text functions called directly, its binds and
 * handle counts seen through a recording driver, and whole statements run on a real PostgreSQL
 * server. The server tests share one server but take a new database object and a freshly created
 * caixa table each, so rows don't carry over from test to test. Statements reach the fixture's
 * connection by two ways, a db::Query that names the database or a direct execute with bound
 * parameters. Tests that stop the server start it again before they end, because later ones use it
 * too.
 */
#include "platform/db/odbc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "support/odbc_gravador.h"
#include "support/pg_suite.h"

// Under AddressSanitizer this binary unwinds every allocation in full, through the PostgreSQL
// driver's own frames, so the leak suppressions can name the driver's entry point.
extern "C" __attribute__((used)) const char* __asan_default_options() {
    // The default fast unwinder follows frame pointers, so a library built without them cuts the
    // stack short and a suppression finds no frame to match. The slow unwinder costs time on each
    // allocation.
    return "fast_unwind_on_malloc=0";
}

namespace {

TEST(OdbcParameters, EachOccurrenceBecomesOneQuestionMarkOutsideLiteralsAndComments) {
    // Names come back in upper case, one entry per question mark, so :v, :V and :v give V three
    // times. The rows also cover a doubled quote, which doesn't end its literal, the :: cast,
    // which is no parameter, and names made of digits.
    struct Case {
        const char* sql;
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"select * from t where a = :a and b = :b",
         "select * from t where a = ? and b = ?",
         {"A", "B"}},
        {"update t set x = :v where y = :V or z = :v",
         "update t set x = ? where y = ? or z = ?",
         {"V", "V", "V"}},
        {"select ':x', \":y\" from t where c = :c -- :d\n",
         "select ':x', \":y\" from t where c = ? -- :d\n",
         {"C"}},
        {"select 'it''s :no' /* :no */ from t where k = :k_1",
         "select 'it''s :no' /* :no */ from t where k = ?",
         {"K_1"}},
        {"select a::numeric from t where b = :b", "select a::numeric from t where b = ?", {"B"}},
        {"select 1 from dual", "select 1 from dual", {}},
        {"select :1, :2, :1 from dual", "select ?, ?, ? from dual", {"1", "2", "1"}},
    };
    for (const auto& c : cases) {
        // A new list for each case, so names of one statement can't reach the next comparison.
        std::vector<std::string> names;
        EXPECT_EQ(db::positionalParameters(c.sql, names), c.text) << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

TEST(OdbcConnection, DsnAndPasswordMakeTheDriversString) {
    // A bare name becomes a DSN, and an empty password adds no PWD at all.
    EXPECT_EQ(db::odbcConnectionString({"KORAV", ""}), "DSN=KORAV");
    // Braces keep the semicolon from ending the value, and a closing brace inside is doubled: of
    // the three at the end, two stand for the password's own and the last closes the value.
    EXPECT_EQ(db::odbcConnectionString({"KORAV", "s3cr;t}"}), "DSN=KORAV;PWD={s3cr;t}}}");
    // Text that already holds keywords is taken as it is, and its final semicolon isn't doubled
    // before PWD.
    EXPECT_EQ(db::odbcConnectionString({"Driver={X};Server=h;", "p"}),
              "Driver={X};Server=h;PWD={p}");
    // A string that carries its own password keeps it.
    EXPECT_EQ(db::odbcConnectionString({"Driver={X};pwd=a", "b"}), "Driver={X};pwd=a");
    // The long keyword counts as a password just as the short one above does.
    EXPECT_EQ(db::odbcConnectionString({"Driver={X};Password=a", "b"}), "Driver={X};Password=a");
}

// Each value as the driver gets it, through the recording driver: integers as 32-bit integers
// when they fit and as decimal text when not (no 64-bit integer C type, which Oracle's driver
// does not take); on Oracle numbers as decimal text the driver binds as NUMBER, and dates
// without a fraction, as its DATE holds them. A value no server can take fails naming its
// parameter.
TEST(OdbcBinds, EachValueGoesAsTheServersDriverTakesIt) {
    // Declared before the databases, so it is destroyed after them and is still there when they
    // close.
    support::OdbcGravador gravador;
    // The quarter second tells the two servers apart: Oracle's bind has 19 characters and no
    // fraction, the other has 23 with 3 digits, for .250.
    const double dia = db::encodeDate(9999, 12, 31) + db::encodeTime(23, 59, 59, 250);
    // The size of a decimal counts its digits without sign or point: 14.5 gives 3 and 1, -0.125
    // gives 4 and 3 with the leading zero counted, and 1e38 gives 39. Text is measured in bytes,
    // so AÇÃO takes 6, its two accented letters being two bytes each in UTF-8. A Null still goes
    // with the C and SQL types of its declared type.
    struct Case {
        const char* dbms;
        db::DataType type;
        db::Value value;
        const char* bind;  // C type, SQL type, size, digits, value
    } cases[] = {
        {"Recorder", db::DataType::Integer, db::Value(7), "SQL_C_SLONG SQL_INTEGER 1 0 7"},
        {"Recorder", db::DataType::Integer, db::Value(int64_t{2147483647}),
         "SQL_C_SLONG SQL_INTEGER 1 0 2147483647"},
        {"Recorder", db::DataType::Integer, db::Value(int64_t{2147483648}),
         "SQL_C_CHAR SQL_DECIMAL 10 0 2147483648"},
        {"Recorder", db::DataType::Integer, db::Value(int64_t{-2147483649}),
         "SQL_C_CHAR SQL_DECIMAL 10 0 -2147483649"},
        {"Recorder", db::DataType::Integer, db::Value(int64_t{-2147483648}),
         "SQL_C_SLONG SQL_INTEGER 1 0 -2147483648"},
        {"Recorder", db::DataType::Boolean, db::Value(true), "SQL_C_SLONG SQL_INTEGER 1 0 1"},
        {"Recorder", db::DataType::Integer, db::Value::null(), "SQL_C_SLONG SQL_INTEGER 1 0 NULL"},
        {"Recorder", db::DataType::Float, db::Value(14.5), "SQL_C_DOUBLE SQL_DOUBLE 1 0 14.5"},
        {"Oracle", db::DataType::Integer, db::Value(int64_t{2147483648}),
         "SQL_C_CHAR SQL_DECIMAL 10 0 2147483648"},
        {"Oracle", db::DataType::Integer, db::Value(-9), "SQL_C_SLONG SQL_INTEGER 1 0 -9"},
        {"Oracle", db::DataType::Float, db::Value(14.5), "SQL_C_CHAR SQL_DECIMAL 3 1 14.5"},
        {"Oracle", db::DataType::Float, db::Value(900001.0),
         "SQL_C_CHAR SQL_DECIMAL 6 0 900001"},
        {"Oracle", db::DataType::Float, db::Value(-0.125), "SQL_C_CHAR SQL_DECIMAL 4 3 -0.125"},
        {"Oracle", db::DataType::Float, db::Value(1e38),
         "SQL_C_CHAR SQL_DECIMAL 39 0 100000000000000000000000000000000000000"},
        {"Oracle", db::DataType::Float, db::Value::null(), "SQL_C_CHAR SQL_DECIMAL 1 0 NULL"},
        {"Oracle", db::DataType::DateTime, db::Value::date(dia),
         "SQL_C_TYPE_TIMESTAMP SQL_TYPE_TIMESTAMP 19 0 9999-12-31 23:59:59.000000000"},
        {"Recorder", db::DataType::DateTime, db::Value::date(dia),
         "SQL_C_TYPE_TIMESTAMP SQL_TYPE_TIMESTAMP 23 3 9999-12-31 23:59:59.250000000"},
        {"Oracle", db::DataType::String, db::Value("AÇÃO"), "SQL_C_CHAR SQL_VARCHAR 6 0 AÇÃO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dbms) + " " + c.bind);
        // A new database for each case, because the server's kind comes with the connection
        // string.
        db::Database database("KORAV_GRAVADOR");
        database.setServer({support::OdbcGravador::conexao(c.dbms), ""});
        // Emptied before the statement, so a bind of an earlier case can't satisfy this one.
        gravador.limpa();
        database.execute("insert into caixa (peso) values (:peso)", {{"PESO", c.type, c.value}});
        // The newline closes the expected value: without it a wanted 7 would also match a bind of
        // 75. The record is searched, not compared whole, since it may hold more than this bind.
        EXPECT_NE(gravador.registro().find(std::string("BIND 1 ") + c.bind + "\n"),
                  std::string::npos)
            << gravador.registro();
    }
    // NaN and infinity share one message. The date is one day past 31 December 9999, the first
    // that needs a five-digit year.
    const struct {
        db::DataType type;
        db::Value value;
        const char* error;
    } refused[] = {
        {db::DataType::Float, db::Value(std::nan("")), "parameter :PESO is not a number"},
        {db::DataType::Float, db::Value(HUGE_VAL), "parameter :PESO is not a number"},
        {db::DataType::DateTime, db::Value::date(db::encodeDate(9999, 12, 31) + 1),
         "parameter :PESO holds a date outside the years 1 to 9999"},
    };
    db::Database oracle("KORAV_GRAVADOR");
    oracle.setServer({support::OdbcGravador::conexao("Oracle"), ""});
    for (const auto& r : refused) {
        // Caught by hand because EXPECT_THROW doesn't show the message, which has to name the
        // parameter. The line after execute is reached only when no error came.
        try {
            oracle.execute("insert into caixa (peso) values (:peso)", {{"PESO", r.type, r.value}});
            ADD_FAILURE() << "no error for " << r.error;
        } catch (const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find(r.error), std::string::npos) << e.what();
        }
    }
}

// A failed statement, kept or run once, and a lost connection free their statement handles; a
// closed database leaves no handle at all with the driver.
TEST(OdbcHandles, FailedStatementsAndALostConnectionLeaveNoHandleBehind) {
    // Lives outside the inner block, so the counts can still be read after the database is gone.
    support::OdbcGravador gravador;
    {
        db::Database database("KORAV_GRAVADOR");
        database.setServer({support::OdbcGravador::conexao("Oracle"), ""});
        database.open();
        // The counts that follow are relative to this one, as an open connection may hold
        // statement handles of its own.
        const int base = gravador.vivos(SQL_HANDLE_STMT);
        database.execute("select 1 from dual", {});
        database.execute("update caixa set peso = :p", {{"P", db::DataType::Float, db::Value(1.5)}});
        const int kept = gravador.vivos(SQL_HANDLE_STMT);
        EXPECT_EQ(kept, base + 2);  // both texts stay prepared
        EXPECT_THROW(database.execute("select * from korav_falha", {}), db::DriverError);
        EXPECT_THROW(database.execute("create table korav_falha (x number)", {}),
                     db::DriverError);
        // Equal, not merely no higher: the failures leak no handle and cost neither of the two
        // kept statements its own.
        EXPECT_EQ(gravador.vivos(SQL_HANDLE_STMT), kept);
        try {
            database.execute("update korav_queda set x = 1", {});
            ADD_FAILURE() << "the connection was not lost";
        } catch (const db::DriverError& e) {
            EXPECT_TRUE(e.connectionLost()) << e.what();
        }
        // The connection handle goes as soon as the loss is noticed, without waiting for a close
        // or for the next statement.
        EXPECT_EQ(gravador.vivos(SQL_HANDLE_DBC), 0);
        EXPECT_EQ(gravador.vivos(SQL_HANDLE_STMT), 0);
        database.execute("select 1 from dual", {});  // connects again
        EXPECT_EQ(gravador.vivos(SQL_HANDLE_DBC), 1);
        // Just the SELECT that ran on the new connection. The UPDATE kept before the loss isn't
        // prepared again until someone runs it.
        EXPECT_EQ(gravador.vivos(SQL_HANDLE_STMT), 1);
    }
    EXPECT_EQ(gravador.vivos(SQL_HANDLE_STMT), 0);
    EXPECT_EQ(gravador.vivos(SQL_HANDLE_DBC), 0);
    EXPECT_EQ(gravador.vivos(SQL_HANDLE_ENV), 0);
}

// The backend through the real PostgreSQL driver, on a private server shared by the suite.
class OdbcServer : public support::PgSuite {
  protected:
    // GTEST_SKIP in the base SetUp returns from that function only, so the skip is asked about
    // here before the server is used. The connection is made by the first exec, which is why
    // setServer comes before it.
    void SetUp() override {
        PgSuite::SetUp();
        if (IsSkipped()) return;
        database.setServer({server->connectionString(), server->password()});
        // The server outlives each test, so the table of the one before may still be there.
        exec("drop table if exists caixa");
        // Column order and count matter to tests that read by position:
        // AKeptSelectSeesTheTableAsItIsNow takes nome at index 1 and counts up from eight columns.
        // The limits matter too, as other tests rely on nome refusing more than 20 characters.
        exec(
            "create table caixa (id numeric(10) primary key, nome varchar(20), peso numeric(9,3), "
            "quantidade integer, data timestamp, dia date, marcada numeric(1), foto bytea)");
    }
    // Goes through db::Query, found by the fixture database's name, and lets any error out to the
    // caller.
    void exec(const std::string& sql) {
        db::Query q("Data_Base");
        q.setSql(sql);
        q.execSql();
    }
    // Takes the database to count in, so a test can look from a second session and see only what
    // has been committed. The condition is pasted into the SQL as it stands, so it must be a
    // literal of the test.
    long count(const std::string& where, db::Database& on) {
        db::Query q(on.name());
        q.setSql("select count(*) as n from caixa where " + where);
        q.open();
        return long(q.fieldByName("n").asFloat());
    }
    // The driver's error of a statement.
    db::DriverError failure(const std::string& sql) {
        // Another kind of exception passes through and fails the test. With no error at all the
        // failure is recorded and an empty error returned, so the caller can go on reading it.
        try {
            exec(sql);
        } catch (const db::DriverError& e) {
            return e;
        }
        ADD_FAILURE() << "no error from " << sql;
        return db::DriverError("", "");
    }
    // The connection's backend, connecting first when needed.
    db::OdbcBackend& backend() {
        // The server object is asked for after open, so it belongs to a live connection, even
        // right after a loss. The cast isn't checked at run time and holds only while this
        // database uses the ODBC backend.
        database.open();
        return *static_cast<db::OdbcBackend*>(database.server());
    }
    // Skips db::Query, so a test can choose each parameter's declared type and read rows by
    // position. The names in params are written in upper case, as the parser gives them.
    db::ResultSet run(const std::string& sql, const std::vector<db::BoundParam>& params = {}) {
        return database.execute(sql, params);
    }
    // googletest builds a new fixture object for each test, so each starts with a connection of
    // its own. The name must stay the one that exec and the tests pass to db::Query.
    db::Database database{"Data_Base"};
};

db::BoundParam number(const char* name, int v) {
    return {name, db::DataType::Integer, db::Value(v)};
}

// Writes a row with one bind of each kind, then reads it with a second query, so the values
// compared come from the server and not from the parameters.
TEST_F(OdbcServer, EveryKindOfBindComesBackWithItsType) {
    const double when = db::encodeDate(2026, 12, 15) + db::encodeTime(8, 30, 15, 250);
    const double day = db::encodeDate(2026, 12, 16);
    db::Query q("Data_Base");
    q.setSql(
        "insert into caixa (id, nome, peso, quantidade, data, dia, marcada, foto)\n"
        "values (:id, :nome, :peso, :quantidade, :data, :dia, :marcada, :foto)");
    q.param("id").setAsFloat(1234567890);
    q.param("nome").setAsString("EXPORTAÇÃO JAPÃO");
    q.param("peso").setAsFloat(12.345);
    q.param("quantidade").setAsInteger(-7);
    q.param("data").setAsDateTime(when);
    q.param("dia").setAsDate(day);
    q.param("marcada").setAsBoolean(true);
    q.param("foto").setDataType(db::DataType::Blob);
    // The zero bytes are there to show a length taken from the first zero, which would cut the
    // value short.
    q.param("foto").setValue(db::Value::blob({0, 1, 255, 0, 42}));
    q.execSql();
    EXPECT_EQ(q.rowsAffected(), 1);

    db::Query r("Data_Base");
    r.setSql("select id, nome, peso, quantidade, data, dia, marcada, foto from caixa");
    r.open();
    ASSERT_EQ(r.recordCount(), 1);
    // A numeric column reads as Float, even this one, which has no decimals.
    EXPECT_EQ(r.fieldByName("ID").dataType(), db::DataType::Float);
    EXPECT_DOUBLE_EQ(r.fieldByName("id").asFloat(), 1234567890);
    EXPECT_EQ(r.fieldByName("Nome").dataType(), db::DataType::String);
    EXPECT_EQ(r.fieldByName("nome").asString(), "EXPORTAÇÃO JAPÃO");
    EXPECT_DOUBLE_EQ(r.fieldByName("peso").asFloat(), 12.345);
    EXPECT_EQ(r.fieldByName("quantidade").asInteger(), -7);
    // A timestamp column reports Date and yet keeps its time of day, as the next check shows.
    EXPECT_EQ(r.fieldByName("data").dataType(), db::DataType::Date);
    // Dates count in days, so 1e-9 is under a tenth of a millisecond and a lost quarter second
    // would fail.
    EXPECT_NEAR(r.fieldByName("data").asDateTime(), when, 1e-9);
    EXPECT_DOUBLE_EQ(r.fieldByName("dia").asDateTime(), day);
    // The boolean was stored as 1 in a numeric(1) column and reads back as true.
    EXPECT_TRUE(r.fieldByName("marcada").asBoolean());
    EXPECT_EQ(r.fieldByName("foto").value(), db::Value::blob({0, 1, 255, 0, 42}));
    EXPECT_EQ(r.columns()[0].name, "ID");  // unquoted names read as Oracle gives them
}

// Integers at the edges of 32 bits, and numbers and dates at the edges of their columns, reach
// the server whole.
TEST_F(OdbcServer, ValuesAtTheEdgesOfTheirTypesComeBackWhole) {
    // A temporary table belongs to its session, so all the statements here must run on the
    // fixture's connection. Its numeric has no declared precision and so has room for 1e38.
    exec("create temporary table borda (n numeric, d timestamp)");
    // 9007199254740993 is 2^53 + 1, which a double can't hold. The expected value is its even
    // neighbour, ending in 992, because the comparison is made in doubles.
    const struct {
        db::Value value;
        double expected;
    } cases[] = {
        {db::Value(int64_t{2147483648}), 2147483648.0},
        {db::Value(int64_t{-2147483649}), -2147483649.0},
        {db::Value(int64_t{2147483647}), 2147483647.0},
        {db::Value(int64_t{-2147483648}), -2147483648.0},
        {db::Value(int64_t{9007199254740993}), 9007199254740992.0},
        {db::Value(1e38), 1e38},
    };
    for (const auto& c : cases) {
        exec("delete from borda");
        // The type is declared Unknown, so only the value itself tells whether it is an integer or
        // a float.
        run("insert into borda (n) values (:n)", {{"N", db::DataType::Unknown, c.value}});
        db::ResultSet rs = run("select n from borda");
        ASSERT_EQ(rs.rows.size(), 1u);
        EXPECT_EQ(rs.rows[0][0].toDouble(), c.expected) << c.value.toString();
    }
    const double ultimo = db::encodeDate(9999, 12, 31) + db::encodeTime(23, 59, 59);
    exec("delete from borda");
    run("insert into borda (d) values (:d)", {{"D", db::DataType::DateTime, db::Value::date(ultimo)}});
    EXPECT_NEAR(run("select d from borda").rows[0][0].toDate(), ultimo, 1e-9);
}

TEST_F(OdbcServer, ARepeatedParameterIsBoundAtEachPlace) {
    db::Query q("Data_Base");
    q.setSql("insert into caixa (id, quantidade, peso) values (:n, :n, :n * 2)");
    // Set once and sent to three question marks: id and quantidade get 21, and peso gets 21 * 2 =
    // 42.
    q.param("n").setAsInteger(21);
    q.execSql();
    db::Query r("Data_Base");
    r.setSql("select peso from caixa where id = :n and quantidade = :n");
    // The same number as a float this time, compared with a numeric and with an integer column.
    r.param("n").setAsFloat(21);
    r.open();
    ASSERT_EQ(r.recordCount(), 1);
    EXPECT_DOUBLE_EQ(r.fieldByName("peso").asFloat(), 42);
}

TEST_F(OdbcServer, TheEmptyStringIsNullAndNullsKeepTheirType) {
    db::Query q("Data_Base");
    q.setSql("insert into caixa (id, nome, peso, data) values (:id, :nome, :peso, :data)");
    q.param("id").setAsFloat(1);
    // Bound as an empty string, yet the server must hold a Null, as the count below asks the
    // server itself.
    q.param("nome").setAsString("");
    // The type is declared before the value is cleared, so the Null is sent as a Float and not
    // without a type.
    q.param("peso").setDataType(db::DataType::Float);
    q.param("peso").clear();
    q.param("data").setDataType(db::DataType::DateTime);
    q.param("data").clear();
    q.execSql();
    EXPECT_EQ(count("nome is null and peso is null and data is null", database), 1);
    // An empty text written by another program reads as Null, as the ERP's database gives it.
    exec("insert into caixa (id, nome) values (2, '')");
    db::Query r("Data_Base");
    r.setSql("select nome, peso from caixa where id = 2");
    r.open();
    // Here the empty text was a literal in the SQL, which PostgreSQL stores as empty and not as
    // Null, so the change to Null happens on reading.
    EXPECT_TRUE(r.fieldByName("nome").isNull());
    EXPECT_TRUE(r.fieldByName("peso").value().isNull());
    EXPECT_EQ(r.fieldByName("nome").asString(), "");
}

TEST_F(OdbcServer, AFailedStatementCarriesTheDriversStateAndMessage) {
    // The row that the duplicate key case below runs into.
    exec("insert into caixa (id) values (1)");
    // One case for each kind of refusal: an unknown table, a repeated key, a name of 34 characters
    // for a column of 20, and a division by zero.
    struct Case {
        const char* sql;
        const char* state;
        const char* text;
    } cases[] = {
        {"select * from caixa_que_nao_existe", "42P01", "does not exist"},
        {"insert into caixa (id) values (1)", "23505", "duplicate key"},
        {"insert into caixa (id, nome) values (3, 'UM NOME LONGO DEMAIS PARA A COLUNA')", "22001",
         "too long"},
        {"select 1 / 0 as x from caixa", "22012", "division by zero"},
    };
    for (const auto& c : cases) {
        db::DriverError e = failure(c.sql);
        EXPECT_EQ(e.sqlState(), c.state) << c.sql;
        EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::string("(SQLSTATE ") + c.state + ")"),
                  std::string::npos)
            << e.what();
        // The driver manager puts its bracketed name before messages, and that prefix must not
        // reach the user.
        EXPECT_EQ(std::string(e.what()).find("[unixODBC]"), std::string::npos) << e.what();
    }
    // The connection goes on after an error.
    EXPECT_EQ(count("id = 1", database), 1);
}

TEST_F(OdbcServer, NoConnectionShowsWhyButNeverThePassword) {
    // The wrong password holds a semicolon and a brace, so it also tests the quoting, and it ends
    // in the real one, so a message that echoed it would be caught below. The two IM002 cases fail
    // in the driver manager, before a server is asked: one names no driver, the other is a bare
    // name taken as a DSN that doesn't exist.
    struct Case {
        db::ServerConnection server;
        const char* state;
        const char* text;
    } cases[] = {
        {{server->connectionString(), "errada;}" + server->password()},
         "08001",
         "password authentication failed"},
        {{"Servername=/tmp;Database=postgres", server->password()}, "IM002", "no default driver"},
        {{"KORAV_SEM_DSN", server->password()}, "IM002", "not found"},
    };
    for (const auto& c : cases) {
        db::Database other("Outra");
        other.setServer(c.server);
        try {
            other.open();
            ADD_FAILURE() << "connected with " << c.server.connection;
        } catch (const db::DriverError& e) {
            EXPECT_EQ(e.sqlState(), c.state) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(server->password()), std::string::npos);
        }
        // A failed open must not leave the database looking connected.
        EXPECT_FALSE(other.connected());
    }
}

TEST_F(OdbcServer, CommitBlocksHoldTheirRowsAndEverythingElseCommitsAtOnce) {
    db::Database other("Outra");
    other.setServer({server->connectionString(), server->password()});
    exec("insert into caixa (id) values (1)");
    EXPECT_EQ(count("id = 1", other), 1);  // autocommit: another session sees it at once

    database.startTransaction();
    exec("insert into caixa (id) values (2)");
    // The second session can't see the row while the block is open.
    EXPECT_EQ(count("id = 2", other), 0);
    database.rollback();
    EXPECT_EQ(count("id = 2", database), 0);

    database.startTransaction();
    exec("insert into caixa (id) values (3)");
    exec("COMMIT");  // the block's own COMMIT ends it
    // The database has to notice a COMMIT sent as plain text, or it would go on reporting a block
    // that the server has already ended.
    EXPECT_FALSE(database.inTransaction());
    EXPECT_EQ(count("id = 3", other), 1);
    exec("ROLLBACK");  // outside a block there is nothing to end
}

// The server's Oracle functions come from orafce, whose package must match the server's version;
// DUAL and the functions that differ from PostgreSQL's own live in its schema "oracle".
TEST_F(OdbcServer, TheServerSpeaksOracleFunctionsThroughOrafce) {
    exec("create extension if not exists orafce");
    // Stored with the role on the shared server, so sessions opened later get it too. With public
    // first, the suite's own tables are still found before anything in oracle.
    exec("alter role postgres set search_path = public, oracle");
    database.close();  // the role's setting takes effect in the next session
    db::Query q("Data_Base");
    // Binds need the types the server expects (decode(bigint, integer, ...) has no match):
    // that is the dialect translation's work.
    q.setSql("select decode(2, 1, 'UM', 2, 'DOIS', 'OUTRO') as b from dual");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // decode compares 2 with 1, then with 2, and gives the text after the match. OUTRO would come
    // only if nothing matched.
    EXPECT_EQ(q.fieldByName("b").asString(), "DOIS");
}

TEST_F(OdbcServer, ALostConnectionFailsItsStatementAndTheNextOneConnectsAgain) {
    exec("insert into caixa (id) values (1)");
    // An immediate stop cuts the sessions off without a clean shutdown. The committed row survives
    // through the recovery at the next start.
    server->stop("immediate");
    server->start();
    // The server is already back, so what fails is the old session. The statement gives an error
    // and isn't quietly sent again.
    db::DriverError lost = failure("insert into caixa (id) values (2)");
    EXPECT_TRUE(lost.connectionLost()) << lost.sqlState() << " " << lost.what();
    EXPECT_FALSE(database.connected());
    exec("insert into caixa (id) values (3)");
    EXPECT_EQ(count("id in (1, 3)", database), 2);

    // A commit block whose connection is lost never goes on in autocommit on a new one.
    database.startTransaction();
    exec("insert into caixa (id) values (4)");
    server->stop("immediate");
    server->start();
    EXPECT_THROW(exec("insert into caixa (id) values (5)"), db::DriverError);
    // The connection could be made again by now, but the block is still open on the program's
    // side, so statements are refused until the rollback. Otherwise row 6 would be committed on
    // its own, without row 4.
    EXPECT_THROW(exec("insert into caixa (id) values (6)"), db::Error);
    database.rollback();
    EXPECT_EQ(count("id >= 4", database), 0);

    // With the server down the statement fails; once it is back the next one works.
    server->stop("fast");
    // The old session is gone and no new one can be made.
    EXPECT_THROW(exec("insert into caixa (id) values (7)"), db::DriverError);
    server->start();
    exec("insert into caixa (id) values (7)");
    EXPECT_EQ(count("id = 7", database), 1);
}

// Statements run again on the connection's prepared handles: each run takes its own values,
// whatever type they come as, and a Null of its declared type or of none.
TEST_F(OdbcServer, AKeptStatementTakesEachRunsValuesAndTypes) {
    // Besides the row that the updates change, its nome is read on each pass to show that the
    // neighbouring column is untouched.
    exec("insert into caixa (id, nome) values (1, 'UM')");
    const std::string update = "update caixa set peso = :peso where id = :id";
    const std::string select = "select peso, nome from caixa where id = :id";
    // Consecutive cases change the value's type under the same text. A bind left over from the run
    // before would show: 1.5 sent as the integer of the first case would lose its half. An empty
    // lido means that a Null is expected.
    struct Case {
        db::BoundParam peso;
        std::optional<double> lido;
    } cases[] = {
        {{"PESO", db::DataType::Integer, db::Value(2)}, 2},
        {{"PESO", db::DataType::Float, db::Value(1.5)}, 1.5},
        {{"PESO", db::DataType::Float, db::Value::null()}, std::nullopt},
        {{"PESO", db::DataType::String, db::Value("3.25")}, 3.25},
        {{"PESO", db::DataType::Unknown, db::Value::null()}, std::nullopt},
        {{"PESO", db::DataType::Integer, db::Value(int64_t{4})}, 4},
        {{"PESO", db::DataType::Float, db::Value(4.5)}, 4.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peso.value.toString());
        EXPECT_EQ(run(update, {c.peso, number("ID", 1)}).rowsAffected, 1);
        const db::ResultSet rs = run(select, {number("ID", 1)});
        ASSERT_EQ(rs.rows.size(), 1u);
        if (c.lido)
            EXPECT_DOUBLE_EQ(rs.rows[0][0].toDouble(), *c.lido);
        else
            EXPECT_TRUE(rs.rows[0][0].isNull());
        EXPECT_EQ(rs.rows[0][1].toString(), "UM");
        // The same kept SELECT with an id that isn't there: no row of the previous run may remain
        // on the handle.
        EXPECT_TRUE(run(select, {number("ID", 2)}).rows.empty());
    }
}

TEST_F(OdbcServer, AFailedStatementIsDroppedAndItsTextRunsAgain) {
    const std::string insert = "insert into caixa (id, nome, quantidade) values (:id, :nome, :q)";
    const std::string divide = "select 10 / quantidade as x from caixa where id = :id";
    auto caixa = [&](int id, const char* nome, int q) {
        run(insert,
            {number("ID", id), {"NOME", db::DataType::String, db::Value(nome)}, number("Q", q)});
    };
    // Quantity 0 on row 1 serves two of the failures below, the repeated key and the division by
    // zero.
    caixa(1, "UM", 0);
    struct Case {
        std::function<void()> falha;
        const char* state;
    } cases[] = {
        {[&] { caixa(1, "DE NOVO", 1); }, "23505"},
        {[&] { caixa(3, "UM NOME LONGO DEMAIS PARA A COLUNA", 1); }, "22001"},
        {[&] { run(divide, {number("ID", 1)}); }, "22012"},
    };
    // Incremented before use, so the good rows get 11, 12 and 13, clear of the ids in the failing
    // calls, and the last count finds 3.
    int id = 10;
    for (const auto& c : cases) {
        try {
            c.falha();
            ADD_FAILURE() << "no error, expected " << c.state;
        } catch (const db::DriverError& e) {
            EXPECT_EQ(e.sqlState(), c.state) << e.what();
            EXPECT_FALSE(e.connectionLost());
        }
        // Both texts run again after each failure, whichever of them failed, and 10 / 5 gives the
        // 2 expected below.
        caixa(++id, "OUTRA", 5);
        const db::ResultSet rs = run(divide, {number("ID", id)});
        ASSERT_EQ(rs.rows.size(), 1u);
        EXPECT_DOUBLE_EQ(rs.rows[0][0].toDouble(), 2);
    }
    EXPECT_EQ(count("id > 10", database), 3);
}

// A table changed under a kept SELECT: by this connection, or by another session, whose change
// the server refuses for a plan prepared before it.
TEST_F(OdbcServer, AKeptSelectSeesTheTableAsItIsNow) {
    db::Database other("Outra");
    other.setServer({server->connectionString(), server->password()});
    exec("insert into caixa (id, nome) values (1, 'UM')");
    const std::string select = "select * from caixa where id = :id";
    // The cases run in order on one table, so the expected count goes from 8 to 9, 8, 9 and 8
    // again.
    struct Case {
        db::Database* on;
        const char* ddl;
        size_t colunas;
    } cases[] = {
        {&database, "alter table caixa add column extra varchar(5)", 9},
        {&other, "alter table caixa drop column extra", 8},
        {&other, "alter table caixa add column outra numeric", 9},
        {&database, "alter table caixa drop column outra", 8},
    };
    for (const auto& c : cases) {
        // Run before the change, so that a statement prepared for the old columns is there to be
        // reused.
        EXPECT_EQ(run(select, {number("ID", 1)}).rows.size(), 1u);
        // Outside a commit block the SELECT has already released the table. Inside one it would
        // keep its lock, and an ALTER TABLE from the other session would wait for it.
        c.on->execute(c.ddl, {});
        const db::ResultSet rs = run(select, {number("ID", 1)});
        EXPECT_EQ(rs.columns.size(), c.colunas) << c.ddl;
        ASSERT_EQ(rs.rows.size(), 1u);
        EXPECT_EQ(rs.rows[0][1].toString(), "UM");
    }
    // A text column this connection widens reads at its new length.
    EXPECT_EQ(database.columnLength("caixa", "nome"), 20);
    exec("alter table caixa alter column nome type varchar(30)");
    // The length was already read once before the change, so a remembered 20 would be caught here.
    EXPECT_EQ(database.columnLength("caixa", "nome"), 30);
}

TEST_F(OdbcServer, KeptStatementsGoOnAfterBlocksThatFail) {
    const std::string insert = "insert into caixa (id) values (:id)";
    const std::string block =
        "BEGIN insert into caixa (id) values (:a); insert into caixa (id) values (:b); END;";
    auto bloco = [&](int a, int b) { run(block, {number("A", a), number("B", b)}); };
    // A block of its own: all its steps, or none.
    bloco(1, 2);
    // The insert of 3 succeeds and the one of 1 repeats a key, so 3 must go as well.
    EXPECT_THROW(bloco(3, 1), db::DriverError);
    EXPECT_EQ(count("id = 3", database), 0);
    bloco(3, 4);
    // Inside a commit block a failed block goes back to its savepoint; the rest stays.
    database.startTransaction();
    run(insert, {number("ID", 5)});
    // PostgreSQL refuses further statements in a transaction after an error unless it goes back to
    // a savepoint. Row 6 is undone with the failed block, which is why bloco(6, 7) can insert it
    // next, while row 5 stays.
    EXPECT_THROW(bloco(6, 1), db::DriverError);
    bloco(6, 7);
    database.commit();
    EXPECT_EQ(count("id between 1 and 7", database), 7);
    // A commit block rolled back, then the same statements again.
    database.startTransaction();
    run(insert, {number("ID", 8)});
    bloco(9, 10);
    database.rollback();
    // Repeats the key that was rolled back. Had the row stayed, this would fail as a duplicate.
    run(insert, {number("ID", 8)});
    bloco(9, 10);
    EXPECT_EQ(count("id between 8 and 10", database), 3);
}

TEST_F(OdbcServer, AKeptStatementAfterALostConnectionRunsOnTheNewOne) {
    const std::string select = "select count(*) as n from caixa where id >= :id";
    exec("insert into caixa (id) values (1)");
    // Leaves the text prepared on the connection that is about to be lost.
    EXPECT_DOUBLE_EQ(run(select, {number("ID", 1)}).rows[0][0].toDouble(), 1);
    server->stop("immediate");
    server->start();
    try {
        run(select, {number("ID", 1)});
        ADD_FAILURE() << "no error on a dropped connection";
    } catch (const db::DriverError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what();
    }
    EXPECT_TRUE(backend().cachedTexts().empty());  // a new connection keeps nothing of the old
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(run(select, {number("ID", 0)}).rows[0][0].toDouble(), 1);
}

// SET ROLE binds its password; the texts the connection keeps never hold it.
TEST_F(OdbcServer, NoKeptTextHoldsARolesPassword) {
    backend().executeNative("create schema if not exists korav");
    // Accepts a single role and password and raises an error for anything else, so the caller can
    // tell whether the password bound by SET ROLE arrived intact.
    backend().executeNative(
        "create or replace function korav.korav_set_role(papel text, senha text) returns void "
        "language plpgsql as $$ begin if papel <> 'KORAV_USER' or senha <> 'Segredo1' then "
        "raise exception 'papel recusado'; end if; end $$");
    // The second pass runs texts that the first may have left prepared, after a success as well as
    // after a failure.
    for (int i = 0; i < 2; ++i) {
        run("SET ROLE KORAV_USER IDENTIFIED BY Segredo1");
        EXPECT_THROW(run("SET ROLE KORAV_USER IDENTIFIED BY Errado2"), db::DriverError);
        run("select count(*) as n from caixa where nome = :n",
            {{"N", db::DataType::String, db::Value("x")}});
    }
    const std::vector<std::string> texts = backend().cachedTexts();
    // With no texts at all the loop below would check nothing and pass.
    EXPECT_FALSE(texts.empty());
    for (const std::string& t : texts) {
        EXPECT_EQ(t.find("Segredo1"), std::string::npos) << t;
        EXPECT_EQ(t.find("Errado2"), std::string::npos) << t;
    }
}

// More distinct statements than the connection keeps: the least recently used go, and run again.
TEST_F(OdbcServer, TheKeptStatementsAreBounded) {
    exec("insert into caixa (id) values (1)");
    // The number is written into the SQL and not bound, so each i makes a different text to keep.
    auto texto = [](int i) {
        return "select count(*) + " + std::to_string(i) + " as n from caixa where id = :id";
    };
    // 300 texts against a limit of 200, in the same order twice: when a text's turn comes again,
    // the least recently used rule has already dropped it, so the second round prepares it anew.
    // The result, 1 + i, also shows that no text is answered by another's handle.
    for (int volta = 0; volta < 2; ++volta)
        for (int i = 0; i < 300; ++i)
            ASSERT_DOUBLE_EQ(run(texto(i), {number("ID", 1)}).rows[0][0].toDouble(), 1 + i);
    EXPECT_LE(backend().cachedTexts().size(), 200u);
    // A handle that goes takes its plan on the server with it.
    const double planos =
        run("select count(*) as n from pg_prepared_statements").rows[0][0].toDouble();
    EXPECT_GT(planos, 0);  // prepared on the server (psqlODBC's UseServerSidePrepare)
    // The view lists the plans of the current session only. If dropped handles left theirs behind,
    // the two rounds of 300 would go far past this bound.
    EXPECT_LE(planos, 101);
}

}  // namespace
