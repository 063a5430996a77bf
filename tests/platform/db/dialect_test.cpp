// The Oracle dialect on the real embedded engine: statements as the station writes them are
// translated, prepared and stepped on an in-memory database with the built-ins installed.
#include "platform/db/dialect.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/db/value.h"

namespace {

using db::dialect::installBuiltins;
using db::dialect::parameterNames;
using db::dialect::setClockOffset;
using db::dialect::setSessionUser;
using db::dialect::translate;

using Bind = std::variant<std::monostate, int64_t, double, std::string>;
using Rows = std::vector<std::vector<std::string>>;

// Stands for SQL NULL in the expected rows, so that a null and an empty string cannot be mistaken
// for each other.
const char* const kNull = "<null>";

std::string cellText(sqlite3_stmt* st, int col) {
    switch (sqlite3_column_type(st, col)) {
        case SQLITE_NULL:
            return kNull;
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_column_int64(st, col));
        case SQLITE_FLOAT: {
            char buf[40];
            // Fifteen significant digits hide binary noise, so 0.1 + 0.2 would read "0.3", and
            // they limit 1/3 to fifteen threes.
            std::snprintf(buf, sizeof buf, "%.15g", sqlite3_column_double(st, col));
            return buf;
        }
        default:
            return reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    }
}

// One private in-memory connection with the built-ins installed. run() takes Oracle text through
// translation, binding and stepping; one(), error() and number() reduce its outcome to a single
// value to compare.
class Engine {
  public:
    Engine() {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        installBuiltins(db);
    }
    // sqlite3_close() refuses while a statement is still open, so run() finalizes its statement
    // before it throws.
    ~Engine() { sqlite3_close(db); }

    // Runs raw SQLite text without translation, for setting up tables, so names must already have
    // their translated form, such as korav_pcp__linha_producao.
    void exec(const char* sql) {
        char* msg = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    }

    // Runs every statement of the translation; the rows of the last one, as text.
    Rows run(const std::string& oracle, const std::map<std::string, Bind>& params = {}) {
        const db::dialect::Translation tr = translate(oracle);
        Rows rows;
        for (const db::dialect::Statement& s : tr.statements) {
            // A block becomes several statements; clearing here leaves the rows of the last one
            // only. A block that translates to no statement returns no rows.
            rows.clear();
            sqlite3_stmt* st = nullptr;
            // When preparing fails, SQLite leaves st null, so there is nothing to finalize before
            // the throw.
            if (sqlite3_prepare_v2(db, s.sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                throw db::Error(std::string(sqlite3_errmsg(db)) + " in: " + s.sql);
            for (size_t i = 0; i < s.paramNames.size(); ++i) {
                // The translation lists names in upper case, so the map's keys must be upper case
                // as well: "ID_LOTE_ENTRADA" for :id_lote_entrada. A name not in the map gets an
                // empty Bind, matches none of the types below and stays unbound, which SQLite
                // reads as NULL.
                auto it = params.find(s.paramNames[i]);
                const Bind b = it == params.end() ? Bind{} : it->second;
                // SQLite numbers parameters from 1, while paramNames counts from 0. Each statement
                // of a block has its own list, so a parameter used in two of them is bound in
                // both.
                const int idx = static_cast<int>(i + 1);
                if (auto* v = std::get_if<int64_t>(&b)) sqlite3_bind_int64(st, idx, *v);
                if (auto* v = std::get_if<double>(&b)) sqlite3_bind_double(st, idx, *v);
                // b is a copy that dies with this pass of the loop, so SQLite is told to take its
                // own copy of the text.
                if (auto* v = std::get_if<std::string>(&b))
                    sqlite3_bind_text(st, idx, v->c_str(), -1, SQLITE_TRANSIENT);
            }
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int c = 0; c < sqlite3_column_count(st); ++c) row.push_back(cellText(st, c));
                rows.push_back(std::move(row));
            }
            // Copied before sqlite3_finalize(), since later calls on the connection may replace
            // the message.
            const std::string msg = sqlite3_errmsg(db);
            sqlite3_finalize(st);
            if (rc != SQLITE_DONE) throw db::Error(msg);
        }
        return rows;
    }

    std::string one(const std::string& oracle, const std::map<std::string, Bind>& params = {}) {
        const Rows rows = run(oracle, params);
        // A missing row gives a marker unlike any real value here, so it fails the comparison
        // instead of reading past the end.
        if (rows.empty() || rows[0].empty()) return "<no row>";
        return rows[0][0];
    }

    // Turns a thrown db::Error into its message. If nothing is thrown the marker comes back, and a
    // search in it for an ORA- code finds nothing, so the test fails as it should.
    std::string error(const std::string& oracle) {
        try {
            run(oracle);
        } catch (const db::Error& e) {
            return e.what();
        }
        return "<no error>";
    }

    // Goes through the fifteen-digit text of cellText(). For a present-day SYSDATE, with five
    // digits before the point, about ten decimals of a day remain, near a hundredth of a
    // millisecond.
    double number(const std::string& oracle) { return std::stod(one(oracle)); }

    // Public because several tests call the SQLite interface on it directly.
    sqlite3* db = nullptr;
};

struct Case {
    std::string oracle;
    std::string expected;
};

// Checks every case even after one fails. The trace names the statement, and a db::Error becomes a
// failure of its own case instead of ending the test.
void expectResults(Engine& e, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oracle);
        try {
            EXPECT_EQ(e.one(c.oracle), c.expected);
        } catch (const db::Error& err) {
            ADD_FAILURE() << err.what();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Translation.

TEST(DialectTranslation, MapsNamesOntoTheOneFile) {
    // A qualified name becomes schema__name in lower case, while aliases and the rest of the text
    // keep their spelling. A parameter compared with a column is wrapped in korav_column() along
    // with the table and column it meets; one passed to a routine is not. DELETE gains its FROM, a
    // routine without arguments gains parentheses, and the FOR UPDATE clause is dropped.
    const struct {
        std::string oracle, sql;
    } cases[] = {
        {"select lp.codigo_fabrica from KORAV_PCP.LINHA_PRODUCAO lp where lp.id_linha_producao = "
         ":id_linha_producao",
         "select lp.codigo_fabrica from korav_pcp__linha_producao lp where lp.id_linha_producao = "
         "korav_column(?1, 'korav_pcp__linha_producao', 'id_linha_producao', 0)"},
        {"select korav_pcp.sq_producao_automatica.nextval id_producao_automatica from dual",
         "select korav_nextval('korav_pcp__sq_producao_automatica') id_producao_automatica from "
         "dual"},
        {"select Korav_Pcp.Sq_Lote.CURRVAL x from dual",
         "select korav_currval('korav_pcp__sq_lote') x from dual"},
        {"select KORAV.PKG_KORAV.Get_Empresa EMPRESA from dual",
         "select korav__pkg_korav__get_empresa() EMPRESA from dual"},
        {"select korav.pkg_erro.mensagem_erro(:erro) m from dual",
         "select korav__pkg_erro__mensagem_erro(?1) m from dual"},
        {"select korav_ven.peso_bruto_produto(:p, 2) g from dual",
         "select korav_ven__peso_bruto_produto(?1, 2) g from dual"},
        {"DELETE KORAV_FIS.INCONSISTENCIA_CONTABILIZACAO",
         "DELETE FROM korav_fis__inconsistencia_contabilizacao"},
        {"delete korav_pcp.conta_corrente_lote cc where cc.id = :id",
         "delete FROM korav_pcp__conta_corrente_lote AS cc where cc.id = korav_column(?1, "
         "'korav_pcp__conta_corrente_lote', 'id', 0)"},
        {"select a from x minus select a from y", "select a from x EXCEPT select a from y"},
        {"select 1 x from dual where a ^= b", "select 1 x from dual where a <> b"},
        {"select * from korav.t for update of a nowait", "select * from korav__t"},
    };
    for (const auto& c : cases) {
        const auto tr = translate(c.oracle);
        // Fatal, because the next line indexes the first statement.
        ASSERT_EQ(tr.statements.size(), 1u) << c.oracle;
        EXPECT_EQ(tr.statements[0].sql, c.sql);
    }
}

TEST(DialectTranslation, NumbersParametersByFirstAppearance) {
    const auto tr = translate("select :a x, :B, :A z from dual where :b = :c");
    ASSERT_EQ(tr.statements.size(), 1u);
    // Names match without case: :a is 1, :B is 2, :A is 1 again, :b is 2 and :c is 3. The bare :B
    // in the select list also receives its own text as a heading.
    EXPECT_EQ(tr.statements[0].sql, "select ?1 x, ?2 AS \":B\", ?1 z from dual where ?2 = ?3");
    EXPECT_EQ(tr.statements[0].paramNames, (std::vector<std::string>{"A", "B", "C"}));
    // Colons inside comments and string literals are not parameters. :Id and :ID count once, and a
    // numeric name such as :1 is allowed.
    EXPECT_EQ(parameterNames("-- :skip\nselect ':no' x, /* :nor */ :Id y, :1 z from dual where "
                             "id = :ID"),
              (std::vector<std::string>{"ID", "1"}));
}

TEST(DialectTranslation, QueryMetadata) {
    auto tr = translate("SELECT SYSDATE \"Data\" FROM DUAL");
    EXPECT_TRUE(tr.isQuery);
    // One flag per item of the select list, telling which columns hold dates; the engine itself
    // stores them as plain numbers.
    EXPECT_EQ(tr.statements[0].dateColumns, std::vector<bool>{true});
    EXPECT_EQ(tr.statements[0].quotedAliases, std::vector<std::string>{"Data"});

    // The flag follows the expression. TRUNC of a date, date + 1, TO_DATE and an NVL with a date
    // argument give dates; TO_CHAR, a number, a CASE with numeric results and a concatenation do
    // not. The bare column x.dt stays false because its type cannot be told from the text.
    tr = translate(
        "select trunc(sysdate) a, sysdate + 1 b, to_char(sysdate, 'DD/MM/YYYY') c, "
        "to_date(:t, 'DD/MM/YYYY') d, 1 e, nvl(x.dt, sysdate) f, case when sysdate > x.dt then "
        "1 else 0 end g, 'x' || sysdate h, x.dt \"Quando\" from x");
    EXPECT_EQ(tr.statements[0].dateColumns,
              (std::vector<bool>{true, true, false, true, false, true, false, false, false}));
    // Only aliases written in double quotes are listed, with their case kept; a to h are plain.
    EXPECT_EQ(tr.statements[0].quotedAliases, std::vector<std::string>{"Quando"});

    tr = translate("with w as (select 1 a from dual) select w.a, w.* from w");
    EXPECT_TRUE(tr.isQuery);
    EXPECT_TRUE(tr.statements[0].dateColumns.empty());  // a star: items no longer match columns
    // A SELECT inside an INSERT does not make the statement a query: nothing comes back to be
    // read.
    EXPECT_FALSE(translate("insert into korav.t (a) select 1 from dual").isQuery);
    EXPECT_FALSE(translate("update korav.t set a = sysdate").isQuery);
}

TEST(DialectTranslation, CachedTranslationIsSharedByThreads) {
    const std::string sqls[] = {"select 1 a from dual", "select :x || :y v from dual",
                                "BEGIN KORAV.SET_NLS_PARAMETERS; END;"};
    std::vector<std::string> expected;
    // The expected texts are produced on one thread first, so the threads below compare against a
    // settled result.
    for (const auto& s : sqls) expected.push_back(translate(s).statements[0].sql);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The shift by t makes the threads ask for the three shared statements in a
                // different order at the same moment.
                const size_t k = static_cast<size_t>(i + t) % 3;
                if (translate(sqls[k]).statements[0].sql != expected[k]) ++mismatches;
                // i * 4 + t differs for each pass and thread (i = 2, t = 3 gives 11), so 1200 new
                // statements reach the cache while the shared ones are being looked up.
                translate("select " + std::to_string(i * 4 + t) + " n from dual");
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(DialectTranslation, RefusesWhatOracleWouldNotTake) {
    // names is a piece of the error message that must appear, so a statement refused for a
    // different reason also fails the test.
    const struct {
        std::string oracle, names;
    } cases[] = {
        {"select a from t order by a limit 1", "LIMIT is not Oracle syntax"},
        {"select a from t order by a limit :n", "LIMIT"},
        {"select a from t order by a offset 2", "OFFSET clause"},
        {"select ifnull(a, 1) x from t", "IFNULL() (an SQLite function)"},
        {"select a from t where a glob 'x*'", "GLOB"},
        {"select a from t where a == 1", "'=='"},
        {"select `a` from t", "backtick"},
        {"select [a] from t", "[bracket]"},
        {"insert or replace into t values (1)", "INSERT OR"},
        {"replace into t values (1)", "REPLACE INTO"},
        {"pragma table_info(t)", "PRAGMA"},
        {"attach database 'x.db' as x", "ATTACH"},
        {"select strftime('%Y', 'now') y from dual", "STRFTIME()"},
        {"select datetime('now') y from dual", "DATETIME()"},
        {"select julianday('now') y from dual", "JULIANDAY()"},
        {"select date('now') y from dual", "DATE()"},
        {"select time('now') y from dual", "TIME()"},
        {"select printf('%d', 1) y from dual", "PRINTF()"},
        {"select iif(1, 2, 3) y from dual", "IIF()"},
        {"select group_concat(a) y from t", "GROUP_CONCAT()"},
        {"select typeof(a) y from t", "TYPEOF()"},
        {"select total(a) y from t", "TOTAL()"},
        {"select hex(a) y from t", "HEX()"},
        {"select last_insert_rowid() y from dual", "LAST_INSERT_ROWID()"},
        {"select a.x from a, b where a.id = b.id(+)", "(+)"},
        {"select a.x from a, b where a.id = b.id (+)", "(+)"},
        {"select x from t where rownum <= 1", "ROWNUM"},
        {"select rownum - 1 indice from t", "ROWNUM"},
        {"select 1 x from dual;", "';'"},
        {"select 1 x", "SELECT without FROM"},
        {"select max(1, 2) x from dual", "GREATEST"},
        {"select 5 % 2 x from dual", "% operator"},
        {"select a from t where a = ?", "'?' parameter"},
        {"select a from t where a = x'00'", "blob literal"},
        {"select trim(a, 'x') from t", "TRIM with two arguments"},
        {"select a from t where a isnull", "ISNULL"},
        {"select a from t connect by prior a = b", "CONNECT BY"},
        {"BEGIN x := 1; END;", ":="},
        {"BEGIN IF 1 = 1 THEN NULL; END IF; END;", "PL/SQL IF"},
        {"BEGIN select a into :x from t; END;", "SELECT ... INTO"},
        {"select 'open from dual", "unterminated string literal"},
    };
    for (const auto& c : cases) {
        try {
            // Nothing is executed: the refusal must come from the translation alone, so the tables
            // named here need not exist.
            translate(c.oracle);
            ADD_FAILURE() << "accepted: " << c.oracle;
        } catch (const db::Error& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find("Oracle dialect:"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.names), std::string::npos) << c.oracle << " -> " << msg;
        }
    }
    // Oracle words that only look like the refused ones.
    for (const char* ok : {"select limit, offset from t", "select a limit from t",
                           "select row_number() over (order by a) rn from t",
                           "select a.x from a left join b on b.id = a.id",
                           "select cast(a as char(10)) c from t", "select t.rownum_x from t"})
        EXPECT_NO_THROW(translate(ok)) << ok;
}

TEST(DialectTranslation, SetRoleKeepsThePasswordOutOfMessages) {
    const auto tr = translate("SET ROLE korav_user IDENTIFIED BY Q1W2E3R4T5Y6U7I8O9P0ASDFGHJKL");
    ASSERT_EQ(tr.statements.size(), 1u);
    EXPECT_FALSE(tr.isQuery);
    // The role goes to upper case, but the password keeps its case and becomes a quoted literal.
    EXPECT_EQ(tr.statements[0].sql,
              "SELECT korav_set_role('KORAV_USER', 'Q1W2E3R4T5Y6U7I8O9P0ASDFGHJKL')");
    // Three malformed forms, each holding the word SECRET where the password would be. The error
    // has to describe the problem without quoting that part of the statement.
    for (const char* bad :
         {"SET ROLE KORAV_USER IDENTIFIED SECRETPW9",
          "SET ROLE KORAV_USER IDENTIFIED BY SECRET PW9", "SET ROLE KORAV_USER BY SECRETPW9"}) {
        try {
            translate(bad);
            ADD_FAILURE() << "accepted";
        } catch (const db::Error& e) {
            EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
        }
    }

    Engine e;
    sqlite3_create_function(
        e.db, "korav_set_role", 2, SQLITE_UTF8, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** a) {
            const std::string pw = reinterpret_cast<const char*>(sqlite3_value_text(a[1]));
            sqlite3_result_int(ctx, pw == "it's" ? 1 : 0);
        },
        nullptr, nullptr);
    EXPECT_EQ(e.one("SET ROLE KORAV_USER IDENTIFIED BY \"it's\""), "1");
}

// ---------------------------------------------------------------------------------------------
// Statements on the engine.

TEST(DialectEngine, OracleExpressions) {
    Engine e;
    // NULL adds nothing to a concatenation, yet a result with no characters is NULL, and so is ''.
    // || ranks with + from left to right, so 1 + 2 || 'x' is 3x; SQLite alone would join 2 and x
    // first. Integers divide to fractions, and numbers joined to text take Oracle's short form:
    // 0.5 becomes .5 and 12.0 becomes 12, giving a.512. LIKE tells upper from lower case. :p has
    // no value in the map and so counts as NULL.
    expectResults(e, {
                         {"select 'a' || null || 'b' x from dual", "ab"},
                         {"select null || '' x from dual", kNull},
                         {"select '' x from dual", kNull},
                         {"select 1 + 2 || 'x' v from dual", "3x"},
                         {"select 'n:' || 2 * 3 v from dual", "n:6"},
                         {"select 'v' || 7/2 v from dual", "v3.5"},
                         {"select 'a' || 0.5 || 12.0 v from dual", "a.512"},
                         {"select (1 || 2) + 1 v from dual", "13"},
                         {"select 'x' || case when 1 = 1 then 'y' || 'z' end v from dual", "xyz"},
                         {"select nvl(null, 'a') || upper('b') || :p v from dual", "aB"},
                         {"select concat('a', null) v from dual", "a"},
                         {"select 7/2 v from dual", "3.5"},
                         {"select -7 / 2 v from dual", "-3.5"},
                         {"select 1 + 7 / 2 * 2 v from dual", "8"},
                         {"select 6/3 v from dual", "2"},
                         {"select user from dual", "KORAV"},
                         {"select count(*) from dual where 'ABC' like 'a%'", "0"},
                         {"select count(*) from dual where 'abc' like 'a%'", "1"},
                         {"select DATE '2024-01-15' d from dual", "45306"},
                         {"select count(*) from dual where '' is null", "1"},
                     });
}

TEST(DialectEngine, UnnamedExpressionsTakeOracleHeadings) {
    Engine e;
    sqlite3_stmt* st = nullptr;
    // An expression without an alias is headed by its own text in upper case with the blanks
    // removed, so nvl(null, 1) becomes NVL(NULL,1). Plain columns, qualified or not, keep the name
    // the engine gives them. The statement is prepared by hand because run() discards column
    // names.
    const auto tr = translate("select sysdate, nvl(null, 1), dummy, dual.dummy from dual");
    ASSERT_EQ(sqlite3_prepare_v2(e.db, tr.statements[0].sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    EXPECT_STREQ(sqlite3_column_name(st, 0), "SYSDATE");
    EXPECT_STREQ(sqlite3_column_name(st, 1), "NVL(NULL,1)");
    EXPECT_STREQ(sqlite3_column_name(st, 2), "dummy");
    EXPECT_STREQ(sqlite3_column_name(st, 3), "dummy");
    sqlite3_finalize(st);
}

class ErpFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sequence rows go into oracle_sequences, which already exists because the built-ins
        // were installed when the engine was constructed. last_value is the number before the next
        // one, so 0 with step 1 yields 1 and 100 with step 10 yields 110.
        e.exec(
            "CREATE TABLE korav_pcp__linha_producao(id_linha_producao REAL, codigo_fabrica TEXT);"
            "INSERT INTO korav_pcp__linha_producao VALUES (1, '12'), (2, NULL);"
            "CREATE TABLE korav_pcp__lote_entrada(id_lote_entrada REAL, reprocessamento INT, "
            "cancelado INT);"
            "INSERT INTO korav_pcp__lote_entrada VALUES (5, 1, 1), (6, 1, 1);"
            "CREATE TABLE korav_pcp__conta_corrente_lote(id_conta_corrente_lote REAL, "
            "id_lote_entrada REAL, data_criacao REAL);"
            "CREATE TABLE korav_fis__inconsistencia_contabilizacao(x);"
            "INSERT INTO korav_fis__inconsistencia_contabilizacao VALUES (1), (2);"
            "INSERT INTO oracle_sequences(name, last_value, increment_by) VALUES "
            "('korav_pcp__sq_numero_caixa', 0, 1), ('korav_pcp__sq_lote_entrada', 100, 10);");
        // Reads empresa at the time of the call, so a value set by an earlier statement shows in
        // the next query.
        sqlite3_create_function(
            e.db, "korav__pkg_korav__get_empresa", 0, SQLITE_UTF8, this,
            [](sqlite3_context* ctx, int, sqlite3_value**) {
                auto* self = static_cast<ErpFixture*>(sqlite3_user_data(ctx));
                sqlite3_result_int64(ctx, self->empresa);
            },
            nullptr, nullptr);
        // SQLite takes a plain function pointer, so the lambda captures nothing and finds the
        // fixture through the user data.
        auto record = [](sqlite3_context* ctx, int argc, sqlite3_value** a) {
            auto* self = static_cast<ErpFixture*>(sqlite3_user_data(ctx));
            std::string call = "call";
            for (int i = 0; i < argc; ++i)
                call += std::string(" ") +
                        (sqlite3_value_type(a[i]) == SQLITE_NULL
                             ? "null"
                             : reinterpret_cast<const char*>(sqlite3_value_text(a[i])));
            // Keeps the arguments but not the routine's name, so the expectations check order and
            // values only. A double is written by SQLite as "3.0".
            self->calls.push_back(call);
            // This applies to each recorded routine called with one argument:
            // setar_data_utilizacao(9) also changes empresa. A test that reads it back has to do
            // so before such a call.
            if (argc == 1 && sqlite3_value_type(a[0]) != SQLITE_NULL)
                self->empresa = sqlite3_value_int64(a[0]);
        };
        // The four names share one recorder; -1 lets it accept whatever number of arguments the
        // call has.
        for (const char* fn : {"korav__set_nls_parameters", "korav__pkg_korav__set_empresa",
                               "korav_ven__pkg_layout_exp__setar_data_utilizacao",
                               "korav_fis__pkg_inconsistencia_contabil__zera_inconsistencia"})
            sqlite3_create_function(e.db, fn, -1, SQLITE_UTF8, this, record, nullptr, nullptr);
    }

    Engine e;
    int64_t empresa = 1;
    std::vector<std::string> calls;
};

TEST_F(ErpFixture, SchemaTablesRoutinesAndSequences) {
    EXPECT_EQ(e.one("SELECT KORAV.PKG_KORAV.Get_Empresa EMPRESA from dual"), "1");
    // The comment and the repeated blanks must pass through translation unharmed, and the key in
    // the map is the upper-case form of the parameter.
    EXPECT_EQ(
        e.one(" select /*PRG #8214*/         lp.codigo_fabrica    from "
              "korav_pcp.linha_producao lp   where lp.id_linha_producao = :id_linha_producao ",
              {{"ID_LINHA_PRODUCAO", 1.0}}),
        "12");
    EXPECT_EQ(e.one("SELECT KORAV_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL"), "1");
    // The same text run again must draw a new number, so a cached translation may not freeze the
    // result. CURRVAL below then repeats 2 without advancing.
    EXPECT_EQ(e.one("SELECT KORAV_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL"), "2");
    EXPECT_EQ(e.one("select korav_pcp.sq_numero_caixa.currval c from dual"), "2");
    EXPECT_EQ(e.one("select korav_pcp.sq_lote_entrada.nextval id_lote_entrada from dual"), "110");
    EXPECT_NE(e.error("select korav_pcp.sq_nao_existe.nextval s from dual")
                  .find("ORA-02289: sequence does not exist"),
              std::string::npos);
    // CURRVAL fails in its own way: this connection has not drawn a number from the sequence yet,
    // which is a different error from an unknown sequence.
    EXPECT_NE(e.error("select korav_pcp.sq_lote.currval s from dual").find("ORA-08002"),
              std::string::npos);

    // START WITH names the first number handed out, unlike last_value in the fixture's rows, which
    // is one step behind it.
    e.run("create sequence korav_pcp.sq_novo start with 500 increment by 5 nocache");
    EXPECT_EQ(e.one("select korav_pcp.sq_novo.nextval s from dual"), "500");
    EXPECT_EQ(e.one("select korav_pcp.sq_novo.nextval s from dual"), "505");
    e.run("drop sequence korav_pcp.sq_novo");
    EXPECT_NE(e.error("select korav_pcp.sq_novo.nextval s from dual").find("ORA-02289"),
              std::string::npos);
}

TEST_F(ErpFixture, BlocksRunStepByStep) {
    auto tr = translate("BEGIN KORAV.SET_NLS_PARAMETERS; END;");
    ASSERT_EQ(tr.statements.size(), 1u);
    // A procedure call becomes a SELECT of the function registered under the translated name, with
    // parentheses added when the source has none.
    EXPECT_EQ(tr.statements[0].sql, "SELECT korav__set_nls_parameters()");

    tr = translate("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(:empresa); END;");
    ASSERT_EQ(tr.statements.size(), 1u);
    EXPECT_EQ(tr.statements[0].sql, "SELECT korav__pkg_korav__set_empresa(?1)");
    EXPECT_EQ(tr.statements[0].paramNames, std::vector<std::string>{"EMPRESA"});
    // The generated text is a SELECT, but the source was a block, so the caller must not expect
    // rows.
    EXPECT_FALSE(tr.isQuery);

    e.run("BEGIN KORAV.SET_NLS_PARAMETERS; END;");
    e.run("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(:empresa); END;", {{"EMPRESA", 3.0}});
    // Shows that the effect of one block is visible to a later statement on the same connection.
    EXPECT_EQ(e.one("select korav.pkg_korav.get_empresa e from dual"), "3");
    e.run(
        " begin \r\n   korav_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \r\n end; ",
        {{"ID_LAYOUT_EXP", 9.0}});
    // Two statements in one block, run in order: the routine is recorded last in calls, and the
    // DELETE empties the table checked below.
    e.run(
        "BEGIN  KORAV_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE "
        "KORAV_FIS.INCONSISTENCIA_CONTABILIZACAO;END;");
    EXPECT_EQ(calls, (std::vector<std::string>{"call", "call 3.0", "call 9.0", "call"}));
    EXPECT_EQ(e.one("select count(*) from korav_fis.inconsistencia_contabilizacao"), "0");

    // A block that only commits becomes a bare COMMIT, and one holding only NULL leaves nothing to
    // run.
    EXPECT_EQ(translate("Begin     \n  commit; \nEnd;      ").statements[0].sql, "COMMIT");
    EXPECT_TRUE(translate("begin null; end;").statements.empty());
}

TEST_F(ErpFixture, CancelledLotBlock) {
    // Three movements of lot 5: number 1 at noon today, number 2 now and number 3 two days ago.
    // Only the first two fall inside today's range.
    e.run(
        "INSERT INTO korav_pcp.conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, "
        "data_criacao) VALUES (1, 5, trunc(sysdate) + 0.5)");
    e.run(
        "INSERT INTO korav_pcp.conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, "
        "data_criacao) VALUES (2, 5, sysdate)");
    e.run(
        "INSERT INTO korav_pcp.conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, "
        "data_criacao) VALUES (3, 5, sysdate - 2)");
    // Reopens the lot and removes its newest movement of today. The range ends 0.99999 of a day
    // after midnight, which is 86399.1 seconds, so it still covers 23:59:59. The parameter appears
    // in both statements and is numbered separately in each.
    const std::string block =
        "Begin                                                            \n"
        " UPDATE KORAV_PCP.LOTE_ENTRADA                                   \n"
        "          SET REPROCESSAMENTO = 0,                               \n"
        "              CANCELADO = 0                                      \n"
        "  WHERE ID_LOTE_ENTRADA = :id_lote_entrada;                      \n"
        " DELETE korav_pcp.conta_corrente_lote cc                         \n"
        " WHERE cc.id_conta_corrente_lote IN (SELECT max(id_conta_corrente_lote)\n"
        "                                       FROM korav_pcp.conta_corrente_lote cc2\n"
        "                                      WHERE cc2.id_lote_entrada = :id_lote_entrada\n"
        "                                        AND cc2.data_criacao BETWEEN trunc(SYSDATE) AND "
        "(trunc(SYSDATE)+0.99999) );\n"
        "End;                                                             ";
    e.run(block, {{"ID_LOTE_ENTRADA", 5.0}});
    // Lot 6 must be untouched, which proves that the WHERE of the UPDATE was applied.
    EXPECT_EQ(e.run("select id_lote_entrada, reprocessamento, cancelado from "
                    "korav_pcp.lote_entrada order by 1"),
              (Rows{{"5", "0", "0"}, {"6", "1", "1"}}));
    // Number 2 is gone, being the highest of today's. Number 3 is higher still but dates from two
    // days ago, so the subquery does not consider it.
    EXPECT_EQ(e.run("select id_conta_corrente_lote from korav_pcp.conta_corrente_lote order by 1"),
              (Rows{{"1"}, {"3"}}));
}

TEST_F(ErpFixture, OrderByPutsNullsWhereOracleDoes) {
    e.exec("CREATE TABLE t(v INT); INSERT INTO t VALUES (1), (NULL), (2);");
    // Oracle sorts NULL as the largest value, last ascending and first descending, while SQLite
    // treats it as the smallest. The translation has to restore Oracle's placing, and leave an
    // explicit NULLS FIRST as written.
    EXPECT_EQ(e.run("select v from t order by v"), (Rows{{"1"}, {"2"}, {kNull}}));
    EXPECT_EQ(e.run("select v from t order by v desc"), (Rows{{kNull}, {"2"}, {"1"}}));
    EXPECT_EQ(e.run("select v from t order by v nulls first"), (Rows{{kNull}, {"1"}, {"2"}}));
    // The placing also decides which rows survive the cut: with NULL sorted first, this would
    // return NULL and 1.
    EXPECT_EQ(e.run("select v from t order by v fetch first 2 rows only"), (Rows{{"1"}, {"2"}}));
    // The ORDER BY inside a window follows the same rule, so the NULL takes row number 1 in
    // descending order.
    EXPECT_EQ(e.run("select row_number() over (order by v desc) rn, v from t order by 1"),
              (Rows{{"1", kNull}, {"2", "2"}, {"3", "1"}}));
}

TEST_F(ErpFixture, DoubleQuotedNamesAreNeverText) {
    // SQLite can fall back to reading an unknown double-quoted name as a string, which would
    // return the name itself as data. Both spellings must fail instead, each with its own message.
    EXPECT_NE(e.error("select \"NAO_EXISTE\" from dual").find("no such column"), std::string::npos);
    EXPECT_NE(e.error("select \"nao_existe\" from dual").find("ORA-00904"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Built-ins.

TEST(DialectBuiltins, NumberFormatModels) {
    Engine e;
    // Completes a TO_CHAR call: third argument and closing parenthesis. The quotes are doubled
    // because the option is itself a SQL literal; the decimal mark comes first, then the group
    // mark.
    const std::string br = ", 'NLS_NUMERIC_CHARACTERS='',.''')";
    // A model keeps one place for the sign, so eight zeros print nine characters; FM removes that
    // place and the padding. The minus sign stands next to the first digit. A number too large
    // fills the width with #: five model characters plus the sign make six. Models written with #
    // are accepted too and print no leading blank. Rounding works on the decimal digits: 2.675
    // gives 2.68, although its binary double lies slightly below.
    expectResults(
        e, {
               {"select to_char(123, '00000000') v from dual", " 00000123"},
               {"select to_char(123, 'FM00000000') v from dual", "00000123"},
               {"select to_char(7, '000') v from dual", " 007"},
               {"select to_char(0.5, '990D00') v from dual", "   0.50"},
               {"select to_char(1234.5, '999G990D000') v from dual", "   1,234.500"},
               {"select to_char(1234.5, '999G990D000'" + br + " v from dual", "   1.234,500"},
               {"select to_char(1234.5, 'FM999G990D00', 'NLS_NUMERIC_CHARACTERS = \",.\"')"
                " v from dual",
                "1.234,50"},
               {"select to_char(-1234.5, 'FM999G990D00') v from dual", "-1,234.50"},
               {"select to_char(-5, '999') v from dual", "  -5"},
               {"select to_char(0, '999') v from dual", "   0"},
               {"select to_char(1234, '9999') v from dual", " 1234"},
               {"select to_char(1.5, 'FM9.99') v from dual", "1.5"},
               {"select to_char(1, 'FM9.99') v from dual", "1."},
               {"select to_char(0.66, 'fm99.99') v from dual", ".66"},
               {"select to_char(666.66, '99.99') v from dual", "######"},
               {"select to_char(1000, 'FM999') v from dual", "####"},
               {"select to_char(2.675, 'FM0.00') v from dual", "2.68"},
               {"select to_char(12345.678, '#,##0.00') v from dual", "12,345.68"},
               {"select to_char(-1234567, '#,##0.00') v from dual", "-1,234,567.00"},
               {"select to_char(0.5, '#,##0.##') v from dual", "0.5"},
               {"select to_char(42, '0000') v from dual", " 0042"},
               {"select to_char(12345.678, '#,##0.00'" + br + " v from dual", "12.345,68"},
               {"select trim(to_char(5, '#,##0.00'" + br + ") v from dual", "5,00"},
               {"select to_char('42', '000') v from dual", " 042"},
               {"select to_char(null, '000') v from dual", kNull},
               {"select to_char(0.5) v from dual", ".5"},
               {"select to_char(-0.5) v from dual", "-.5"},
               {"select to_char(100) v from dual", "100"},
               {"select to_char(1/3) v from dual", ".333333333333333"},
               {"select to_char(1e20) v from dual", "100000000000000000000"},
           });
    // Three different faults get three different codes: a letter the model does not know, text
    // that is not a number, and an option string in the wrong form.
    EXPECT_NE(e.error("select to_char(1, '9X9') v from dual").find("ORA-01481"), std::string::npos);
    EXPECT_NE(e.error("select to_char('abc', '999') v from dual").find("ORA-01722"),
              std::string::npos);
    EXPECT_NE(e.error("select to_char(1, '9', 'NLS_NUMERIC_CHARACTERS=,.') v from dual")
                  .find("ORA-12702"),
              std::string::npos);
}

TEST(DialectBuiltins, DatesAsDayCounts) {
    Engine e;
    // 14:07:09 on 5 March, chosen so that day and month differ and the hour tests the twelve-hour
    // form.
    const std::string d = "to_date('05/03/2024 14:07:09', 'DD/MM/YYYY HH24:MI:SS')";
    // Day 36526 is 01/01/2000 and 18:00 adds 0.75. A two-digit year of 24 under RR means 2024, and
    // a point in the text may stand where the model has a slash. The case of am in the model
    // decides the case printed, so 14:07 gives 02:07 pm. A bare number is formatted as a date when
    // the model is a date model. TRUNC with MM or YYYY goes back to the first day of that month or
    // year.
    expectResults(
        e, {
               {"select to_date('01/01/2000', 'DD/MM/YYYY') v from dual", "36526"},
               {"select to_date('2024-01-15', 'YYYY-MM-DD') v from dual", "45306"},
               {"select to_date('15/01/24', 'DD/MM/RR') v from dual", "45306"},
               {"select to_date('20240115', 'YYYYMMDD') v from dual", "45306"},
               {"select to_date('15.01.2024 18:00', 'DD/MM/YYYY HH24:MI') v from dual", "45306.75"},
               {"select to_char(" + d + ", 'DD/MM/YYYY HH24:MI:SS') v from dual",
                "05/03/2024 14:07:09"},
               {"select to_char(" + d + ", 'DDMMYY') v from dual", "050324"},
               {"select to_char(" + d + ", 'YYYYMMDD') v from dual", "20240305"},
               {"select to_char(" + d + ", 'hh:mi am') v from dual", "02:07 pm"},
               {"select to_char(" + d + ", 'FMDD/MM/YYYY') v from dual", "5/3/2024"},
               {"select to_char(36526.75, 'DD/MM/YYYY HH24:MI') v from dual", "01/01/2000 18:00"},
               {"select to_char(trunc(" + d + ", 'MM'), 'DD/MM/YYYY') v from dual", "01/03/2024"},
               {"select to_char(trunc(" + d + ", 'YYYY'), 'DD/MM/YYYY') v from dual", "01/01/2024"},
               {"select to_char(" + d + " + 1, 'DD/MM/YYYY') v from dual", "06/03/2024"},
               {"select trunc(36526.75) v from dual", "36526"},
           });
    // Each text breaks one part: the day of the month, the month, the hour, a non-digit, and
    // characters left over. The shorter ones stop before the model does, but their error still
    // names the broken part.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {{"31/02/2024", "ORA-01847"},
               {"01/13/2024", "ORA-01843"},
               {"01/01/2024 25:00", "ORA-01850"},
               {"xx/01/2024", "ORA-01858"},
               {"01/01/2024 10:00:00 extra", "ORA-01830"}};
    for (const auto& b : bad)
        EXPECT_NE(e.error(std::string("select to_date('") + b.text +
                          "', 'DD/MM/YYYY HH24:MI:SS') v from dual")
                      .find(b.error),
                  std::string::npos)
            << b.text;
}

TEST(DialectBuiltins, TextFunctionsCountCharacters) {
    Engine e;
    // Positions and lengths count characters, not UTF-8 bytes: 'ação' has 4 characters in 6 bytes,
    // and SUBSTR from 2 for 2 gives çã. Position 0 means 1, and a negative one counts from the
    // end; starting before the text gives NULL. A negative start makes INSTR search backwards, so
    // the second b from the end of abcabc is at 2. Padding repeats and is cut to fit: three places
    // of xy are xyx. LPAD also shortens text that is too long.
    expectResults(e, {
                         {"select substr('ação', 2, 2) v from dual", "çã"},
                         {"select substr('abcdef', 0, 2) v from dual", "ab"},
                         {"select substr('abcdef', -3) v from dual", "def"},
                         {"select substr('abcdef', -3, 2) v from dual", "de"},
                         {"select substr('abc', -5) v from dual", kNull},
                         {"select substr('abc', 5) v from dual", kNull},
                         {"select substr('abc', 2, 0) v from dual", kNull},
                         {"select substr(12345, 2, 3) v from dual", "234"},
                         {"select upper('ção') v from dual", "ÇÃO"},
                         {"select lower('AÇÃO') v from dual", "ação"},
                         {"select upper('abc') v from dual", "ABC"},
                         {"select rpad('ab', 5) || '|' v from dual", "ab   |"},
                         {"select rpad('ab', 5, '*') v from dual", "ab***"},
                         {"select rpad('ab', 6, 'xy') v from dual", "abxyxy"},
                         {"select lpad('ab', 5, 'xy') v from dual", "xyxab"},
                         {"select lpad('7', 3, '0') v from dual", "007"},
                         {"select lpad('abcdef', 3) v from dual", "abc"},
                         {"select rpad('ção', 5, '-') v from dual", "ção--"},
                         {"select lpad('x', 0) v from dual", kNull},
                         {"select trim('  a  ') v from dual", "a"},
                         {"select trim('   ') v from dual", kNull},
                         {"select ltrim('xxa', 'x') v from dual", "a"},
                         {"select rtrim('açãã', 'ã') v from dual", "aç"},
                         {"select trim(both 'x' from 'xax') v from dual", "a"},
                         {"select trim(leading '0' from '0012') v from dual", "12"},
                         {"select trim(trailing ' ' from ' a ') || '|' v from dual", " a|"},
                         {"select instr('abcabc', 'b') v from dual", "2"},
                         {"select instr('abcabc', 'b', 3) v from dual", "5"},
                         {"select instr('abcabc', 'b', 1, 2) v from dual", "5"},
                         {"select instr('abcabc', 'b', -1) v from dual", "5"},
                         {"select instr('abcabc', 'b', -1, 2) v from dual", "2"},
                         {"select instr('abcabc', 'b', -1, 3) v from dual", "0"},
                         {"select instr('ação', 'ã') v from dual", "3"},
                         {"select instr('abc', 'z') v from dual", "0"},
                         {"select length('ação') v from dual", "4"},
                         {"select length('') v from dual", kNull},
                         {"select length(12.5) v from dual", "4"},
                         {"select replace('a-b-c', '-') v from dual", "abc"},
                         {"select replace('a-b', '-', '+') v from dual", "a+b"},
                         {"select replace('ab', null, 'x') v from dual", "ab"},
                         {"select chr(65) || chr(231) v from dual", "Aç"},
                     });
}

TEST(DialectBuiltins, NullsDecodeAndNumbers) {
    Engine e;
    // DECODE treats two NULLs as equal and compares '1' with 1 as numbers; with no match and no
    // default it gives NULL. ROUND moves halves away from zero, TRUNC cuts towards zero and FLOOR
    // goes down, so -1.5 gives -1 by TRUNC and -2 by FLOOR. MOD keeps the sign of the dividend and
    // returns it unchanged for divisor 0. GREATEST follows the type of its first argument: 2 and
    // '10' compare as numbers, giving 10, where text order would give 2.
    expectResults(e,
                  {
                      {"select nvl(null, 5) v from dual", "5"},
                      {"select nvl('', 'x') v from dual", "x"},
                      {"select nvl(3, 5) v from dual", "3"},
                      {"select nvl2(null, 1, 2) v from dual", "2"},
                      {"select nvl2('a', 1, 2) v from dual", "1"},
                      {"select decode(null, null, 'n', 'o') v from dual", "n"},
                      {"select decode(2, 1, 'a', 2, 'b', 'c') v from dual", "b"},
                      {"select decode(3, 1, 'a', 2, 'b') v from dual", kNull},
                      {"select decode(3, 1, 'a', 'z') v from dual", "z"},
                      {"select decode('1', 1, 'num') v from dual", "num"},
                      {"select decode(1.0, 1, 'same') v from dual", "same"},
                      {"select round(2.5) v from dual", "3"},
                      {"select round(-2.5) v from dual", "-3"},
                      {"select round(2.675, 2) v from dual", "2.68"},
                      {"select round(1.005, 2) v from dual", "1.01"},
                      {"select round(1250, -2) v from dual", "1300"},
                      {"select round(-1250, -2) v from dual", "-1300"},
                      {"select round(1234, -2) v from dual", "1200"},
                      {"select trunc(-1.5) v from dual", "-1"},
                      {"select trunc(1.999, 2) v from dual", "1.99"},
                      {"select trunc(1299, -2) v from dual", "1200"},
                      {"select mod(11, 4) v from dual", "3"},
                      {"select mod(-11, 4) v from dual", "-3"},
                      {"select mod(5, 0) v from dual", "5"},
                      {"select mod(7.5, 2) v from dual", "1.5"},
                      {"select abs(-3) v from dual", "3"},
                      {"select abs('-2.5') v from dual", "2.5"},
                      {"select floor(-1.5) v from dual", "-2"},
                      {"select ceil(1.2) v from dual", "2"},
                      {"select greatest(1, 3, 2) v from dual", "3"},
                      {"select greatest(2, '10') v from dual", "10"},
                      {"select greatest(1, null) v from dual", kNull},
                      {"select least('b', 'a', 'c') v from dual", "a"},
                      {"select to_number('12.5') v from dual", "12.5"},
                      {"select to_number(' 7 ') v from dual", "7"},
                      {"select to_number('1.234,5', '9G999D9', 'NLS_NUMERIC_CHARACTERS='',.''') v "
                       "from dual",
                       "1234.5"},
                      {"select to_number('1,234.5', '9,999.9') v from dual", "1234.5"},
                  });
    // Text that is not a number raises instead of counting as 0, which is what SQLite's own
    // conversion would make of it.
    EXPECT_NE(e.error("select to_number('abc') v from dual").find("ORA-01722"), std::string::npos);
    EXPECT_NE(e.error("select mod('x', 2) v from dual").find("ORA-01722"), std::string::npos);
}

TEST(DialectBuiltins, SessionUserAndClockPerConnection) {
    // Two connections side by side: what is set on one must not show on the other.
    Engine a, b;
    setSessionUser(a.db, "OPERADOR");
    EXPECT_EQ(a.one("select user from dual"), "OPERADOR");
    EXPECT_EQ(b.one("select user from dual"), "KORAV");

    const double before = b.number("select sysdate from dual");
    setClockOffset(b.db, 1.5);
    const double after = b.number("select sysdate from dual");
    // The offset is in days. The tolerance of 0.01 day, about 14 minutes, covers the time that
    // passes between the two readings.
    EXPECT_NEAR(after - before, 1.5, 0.01);
    EXPECT_EQ(b.one("select count(*) from dual where trunc(sysdate) = floor(sysdate)"), "1");
    // SYSDATE has whole seconds, as Oracle's.
    const double secs = after * 86400.0;
    // Multiplying by 86400 gives seconds. The rounding in number() costs about a hundredth of a
    // millisecond, well inside the tolerance of one millisecond.
    EXPECT_NEAR(secs, std::round(secs), 1e-3);

    // Installing again keeps the connection's state.
    installBuiltins(a.db);
    EXPECT_EQ(a.one("select user from dual"), "OPERADOR");
}

TEST(DialectBuiltins, StateEndsWithItsConnection) {
    // A plain handle instead of Engine, because the test closes the connection itself halfway
    // through.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    installBuiltins(db);
    setSessionUser(db, "OUTRO");
    // An ordinary close has to be enough: the state is dropped with the connection, without a
    // separate call to remove it.
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    EXPECT_THROW(setSessionUser(db, "X"), db::Error);  // the closed connection is forgotten
}

TEST(DialectBuiltins, SysdateIsOneValuePerRunOfAStatement) {
    Engine e;
    const auto tr = translate("select sysdate d from dual");
    sqlite3_stmt* st = nullptr;
    // Prepared by hand so that the very same statement can be run twice; run() would prepare a new
    // one each time.
    ASSERT_EQ(sqlite3_prepare_v2(e.db, tr.statements[0].sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const double first = sqlite3_column_double(st, 0);
    // Ends the first run and readies the statement for another without preparing it again. The
    // clock moves ten days in between, and the second run must read the new time.
    sqlite3_reset(st);
    setClockOffset(e.db, 10);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_NEAR(sqlite3_column_double(st, 0) - first, 10,
                0.01);  // a cached statement sees the clock
    sqlite3_finalize(st);
}

}  // namespace
