/*
 * Runs the shop-floor helper functions against a real schema instead of mocks. The fixture case
 * adopts an in-memory SQLite database under the name "Data_Base", puts in the rows a case needs
 * with raw SQL, calls a helper and checks its return value or reads the table back through a
 * query. A second, parameterized fixture opens two sessions on one database, a SQLite file or a
 * PostgreSQL server, to show that the key list stays private to each session. The last two tests
 * need no database: they check the station name taken from the environment and the decoding of hex
 * text.
 */
#include "frame/funcoes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fixture.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "platform/i18n/format.h"
#include "support/pg_erp.h"

namespace {

class FuncoesTest : public ::testing::Test {
  protected:
    void SetUp() override { database.adopt(erp.handle); }
    // Lets go of the adopted handle before the fixture's destructor closes it.
    void TearDown() override { database.close(); }
    // Declared before the database, so it is built first and destroyed last; the handle outlives
    // its user.
    ErpFixture erp;
    db::Database database{"Data_Base"};
};

TEST_F(FuncoesTest, ServerClockUserAndCompany) {
    db::dialect::setClockOffset(erp.handle, 0.5);
    // Times are in days: the offset of 0.5 is twelve hours, and 1/86400 * 5 allows five seconds
    // between the two clock readings.
    EXPECT_NEAR(DataServidor(), db::nowLocal() + 0.5, 1.0 / 86400 * 5);
    db::dialect::setClockOffset(erp.handle, 0);
    db::dialect::setSessionUser(erp.handle, "OPERADOR");
    EXPECT_EQ(UsuarioBanco(), "OPERADOR");

    erp.exec("insert into korav_fis__empresa (codigo_empresa, razao_social) values (3, 'Filial')");
    db::Query q("Data_Base");
    q.setSql("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(:empresa); END;");
    // The company goes in as a float, yet EmpresaAtual must hand it back typed as an Integer.
    q.param("empresa").setAsFloat(3);
    q.execSql();
    db::Value empresa = EmpresaAtual();
    EXPECT_EQ(empresa.type(), db::Type::Integer);
    EXPECT_EQ(empresa.toInt(), 3);
}

TEST_F(FuncoesTest, NomeEmpresa) {
    erp.exec(
        "insert into korav_fis__empresa (codigo_empresa, razao_social) values (1, 'Frigorífico "
        "Modelo Ltda')");
    // Neither 0 nor -1 has a row here; both must give the fixed label instead of a lookup result.
    EXPECT_EQ(NomeEmpresa(0), "<Todas>");
    EXPECT_EQ(NomeEmpresa(-1), "<Todas>");
    // The stored name is in mixed case, so this also checks that the accented í is raised to Í.
    EXPECT_EQ(NomeEmpresa(1), "FRIGORÍFICO MODELO LTDA");
}

TEST_F(FuncoesTest, ProximoSequencialTrimsAndNamesAMissingSequence) {
    // The engine holds the sequence in lower case with "__" for the schema's dot. Starting from 41
    // with a step of 1, the two calls below must give 42 and then 43, the padded and the plain
    // name reaching the same sequence.
    erp.exec(
        "insert or replace into oracle_sequences (name, last_value, increment_by) values "
        "('korav_pcp__sq_teste', 41, 1)");
    EXPECT_EQ(ProximoSequencial("  KORAV_PCP.SQ_TESTE "), 42.0);
    EXPECT_EQ(ProximoSequencial("KORAV_PCP.SQ_TESTE"), 43.0);
    try {
        ProximoSequencial(" KORAV_PCP.SQ_NADA ");
        // Reached only when nothing was thrown; without it a missing sequence that went unnoticed
        // would pass.
        FAIL();
    } catch (const db::Error& e) {
        EXPECT_STREQ(e.what(), "Sequence KORAV_PCP.SQ_NADA não existe!");
    }
}

TEST_F(FuncoesTest, BuscaCampoFirstColumnOfFirstRowOrNull) {
    erp.exec(
        "insert into korav_fis__empresa (codigo_empresa, razao_social) values (1, 'A'), (2, 'B'), "
        "(3, 'B')");
    // The arguments are the table, the column wanted, the key column, an extra condition (empty
    // for none) and the key's value. The float 2.0 must match the integer key 2.
    EXPECT_EQ(BuscaCampo("KORAV_FIS.EMPRESA", "RAZAO_SOCIAL", "CODIGO_EMPRESA", "", db::Value(2.0))
                  .toString(),
              "B");
    EXPECT_TRUE(BuscaCampo("KORAV_FIS.EMPRESA", "RAZAO_SOCIAL", "CODIGO_EMPRESA", "", db::Value(9))
                    .isNull());
    // Companies 2 and 3 are both named 'B' and both pass the extra condition, so the answer 2
    // shows that one row is taken where several match.
    EXPECT_EQ(BuscaCampo("KORAV_FIS.EMPRESA", "CODIGO_EMPRESA", "RAZAO_SOCIAL",
                         "CODIGO_EMPRESA > 1", db::Value("B"))
                  .toInt(),
              2);
    // The key column may be an SQL expression: lower() turns the stored 'A' into the 'a' searched
    // for.
    EXPECT_EQ(
        BuscaCampo("KORAV_FIS.EMPRESA", "CODIGO_EMPRESA", "lower(RAZAO_SOCIAL)", "", db::Value("a"))
            .toInt(),
        1);
}

TEST_F(FuncoesTest, ClausulaInColumnByValueType) {
    LimpaClausulaIn(9);
    InsereClausulaIn(9, db::Value(15.0));
    InsereClausulaIn(9, db::Value(16));
    InsereClausulaIn(9, db::Value("abc"));
    InsereClausulaIn(9, db::Value::date(46371));
    // A 64-bit integer is refused although a plain int is accepted above; so are a boolean, a null
    // and a default-made value.
    for (const db::Value& invalido :
         {db::Value(true), db::Value(int64_t(5)), db::Value::null(), db::Value()}) {
        try {
            InsereClausulaIn(9, invalido);
            // Does not leave the test, so the remaining values are still tried after one is
            // wrongly accepted.
            ADD_FAILURE() << "accepted " << int(invalido.type());
        } catch (const db::Error& e) {
            EXPECT_STREQ(e.what(), "Tipo de dado inválido!");
        }
    }
    db::Query q("Data_Base");
    q.setSql(
        "select numero, caracter, data from korav.clausula_in where chave = 9 order by numero");
    q.open();
    // Four accepted values and no more: a refused one must leave no row behind.
    ASSERT_EQ(q.recordCount(), 4);
    int numeros = 0, textos = 0, datas = 0;
    // Each comparison adds 0 or 1, counting how many rows have each column filled; two numbers,
    // one text and one date are expected.
    for (; !q.eof(); q.next()) {
        numeros += !q.fieldByName("numero").isNull();
        textos += q.fieldByName("caracter").asString() == "abc";
        datas += !q.fieldByName("data").isNull();
    }
    EXPECT_EQ(numeros, 2);
    EXPECT_EQ(textos, 1);
    EXPECT_EQ(datas, 1);
    q.setSql("select numero from korav.clausula_in where chave = 9 and numero in (15, 16)");
    q.open();
    EXPECT_EQ(q.recordCount(), 2) << "numbers land as numbers";
    LimpaClausulaIn(9);
    // Counts the whole table, not just key 9, which is the only key this test fills.
    q.setSql("select count(*) n from korav.clausula_in");
    q.open();
    EXPECT_EQ(q.fieldByName("n").asInteger(), 0);
}

// Keys and values reach the ERP's Oracle as numbers and dates, whatever the station's own number
// format (the weighing switches it to a decimal point) and whether a date has a time of day.
TEST_F(FuncoesTest, NumbersAndDatesGoAsSuchWhateverTheStationsFormat) {
    // The number format is shared by the process, so it is kept here and put back before the test
    // ends.
    const i18n::NumberFormat antes = i18n::numberFormat();
    i18n::setNumberFormat({'.', ','});
    erp.exec(
        "insert into korav_pcp__tabela_pcp (id_tabela_pcp, tara_ordem, data_programacao) "
        "values (1, 1.5, 46371.5)");
    EXPECT_EQ(BuscaCampo("KORAV_PCP.TABELA_PCP", "ID_TABELA_PCP", "TARA_ORDEM", "", db::Value(1.5))
                  .toInt(),
              1);
    EXPECT_EQ(BuscaCampo("KORAV_PCP.TABELA_PCP", "ID_TABELA_PCP", "DATA_PROGRAMACAO", "",
                         db::Value::date(46371.5))
                  .toInt(),
              1);
    LimpaClausulaIn(8);
    EXPECT_NO_THROW(InsereClausulaIn(8, db::Value(2.5)));
    EXPECT_NO_THROW(InsereClausulaIn(8, db::Value::date(46371.75)));
    i18n::setNumberFormat(antes);
    db::Query q("Data_Base");
    // One row must match by number and the other by date: 46371.75 is day 46371 plus three
    // quarters, 18:00. Losing the time of day or the decimal part would give a count below 2.
    q.setSql(
        "select count(*) n from korav.clausula_in where chave = 8 and (numero = 2.5 or "
        "data = to_date('15/12/2026 18:00', 'DD/MM/YYYY HH24:MI'))");
    q.open();
    EXPECT_EQ(q.fieldByName("n").asInteger(), 2);
}

// Two stations' sessions on one database fill the same key list: each reads only the values it
// put there, as in the ERP's Oracle, where the key table is a global temporary table. On the file
// the second station is another connection to it.
class ClausulaInPorSessao : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "servidor") {
            if (!support::PgErp::server())
                GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
            // The connection string returned is given to the second station too, so both sessions
            // reach the same database.
            const std::string copia = support::PgErp::connect(esta, "postgres", false);
            outra.setServer({copia, support::PgErp::server()->password()});
            outra.open();
            return;
        }
        // The process id in the name keeps test runs going on at the same time off each other's
        // file.
        arquivo = (std::filesystem::temp_directory_path() /
                   ("korav_clausula_" + std::to_string(getpid()) + ".db"))
                      .string();
        std::filesystem::remove(arquivo);
        erp::createDatabase(arquivo, "SENHADEMO1");
        handles[0] = erp::openDatabase(arquivo);
        handles[1] = erp::openDatabase(arquivo);
        esta.adopt(handles[0]);
        outra.adopt(handles[1]);
    }
    void TearDown() override {
        esta.close();
        outra.close();
        for (sqlite3* h : handles) erp::closeDatabase(h);
        // The name stays empty on the server, where there is no file to delete. SQLite may leave
        // the -wal and -shm files beside the database.
        if (!arquivo.empty())
            for (const char* fim : {"", "-wal", "-shm"}) std::filesystem::remove(arquivo + fim);
    }
    // The other station runs the helpers' own statements on its session.
    void limpaNaOutra(int chave) {
        db::Query q(outra.name());
        q.setSql("DELETE KORAV.CLAUSULA_IN WHERE CHAVE = :Chave");
        q.param("Chave").setAsInteger(chave);
        q.execSql();
    }
    void insereNaOutra(int chave, double numero) {
        db::Query q(outra.name());
        q.setSql("INSERT INTO KORAV.CLAUSULA_IN ( CHAVE , NUMERO ) VALUES ( :CHAVE , :DADOS )");
        q.param("CHAVE").setAsInteger(chave);
        q.param("DADOS").setAsFloat(numero);
        q.execSql();
    }
    // Joins the key's numbers in ascending order, such as "1001,1002"; a key without rows gives an
    // empty string.
    static std::string numeros(const std::string& base, int chave) {
        db::Query q(base);
        q.setSql("select numero from korav.clausula_in where chave = :chave order by numero");
        q.param("chave").setAsInteger(chave);
        q.open();
        std::string out;
        for (; !q.eof(); q.next()) out += (out.empty() ? "" : ",") + q.field(0).asString();
        return out;
    }

    db::Database esta{"Data_Base"}, outra{"Outra_Estacao"};
    sqlite3* handles[2] = {nullptr, nullptr};
    std::string arquivo;
};

INSTANTIATE_TEST_SUITE_P(Bancos, ClausulaInPorSessao, ::testing::Values("arquivo", "servidor"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(ClausulaInPorSessao, EachSessionReadsOnlyItsOwnKeys) {
    // Interleaved as two stations' order lookups interleave on the server.
    LimpaClausulaIn(9);
    InsereClausulaIn(9, db::Value(1001.0));
    // Clears the same key from the other session after 1001 went in; if the list were shared, 1001
    // would be missing below.
    limpaNaOutra(9);
    insereNaOutra(9, 2001);
    InsereClausulaIn(9, db::Value(1002.0));
    insereNaOutra(9, 2002);
    EXPECT_EQ(numeros(esta.name(), 9), "1001,1002");
    EXPECT_EQ(numeros(outra.name(), 9), "2001,2002");
    limpaNaOutra(9);
    EXPECT_EQ(numeros(esta.name(), 9), "1001,1002");
    EXPECT_EQ(numeros(outra.name(), 9), "");

    // At once, from two threads: every read finds exactly the values its own session put.
    std::atomic<int> alheias{0};
    // Each round replaces the session's pair with a new one: round 2 from base 100000 writes
    // 100020 and 100021. The bases are far enough apart that 150 rounds never make the two
    // threads' values meet, so a foreign or stale key changes the text compared.
    auto estacao = [&](bool propria, double base) {
        for (int volta = 0; volta < 150; ++volta) {
            const double v = base + volta * 10;
            if (propria) {
                LimpaClausulaIn(9);
                InsereClausulaIn(9, db::Value(v));
                InsereClausulaIn(9, db::Value(v + 1));
            } else {
                limpaNaOutra(9);
                insereNaOutra(9, v);
                insereNaOutra(9, v + 1);
            }
            const std::string esperado = db::formatFloat(v) + "," + db::formatFloat(v + 1);
            // Both threads add to this counter, hence the atomic; it is checked after both have
            // been joined.
            if (numeros(propria ? esta.name() : outra.name(), 9) != esperado) ++alheias;
        }
    };
    std::thread a(estacao, true, 100000), b(estacao, false, 200000);
    a.join();
    b.join();
    EXPECT_EQ(alheias, 0) << "reads that found another session's keys or missed their own";
}

TEST_F(FuncoesTest, LeConfiguracao) {
    EXPECT_TRUE(LeConfiguracao("utiliza_rendimento").isNull()) << "no row gives Null";
    erp.exec("insert into korav__config_korav (id_config, utiliza_rendimento) values (1, 1)");
    EXPECT_EQ(LeConfiguracao("utiliza_rendimento").toInt(), 1);
}

TEST(NomeEstacao, ClientNameOrTheComputerName) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    // The fallback is the computer name cut to 15 characters and in upper case. The buffer starts
    // zeroed and its last byte is left out of the call, so the text is always terminated.
    std::string computador = QString::fromLocal8Bit(host).left(15).toUpper().toStdString();
    // A null client name means the variable is unset, as opposed to set but empty. Three
    // characters fall back to the computer name, while " abcd" is accepted with its leading space
    // kept.
    struct Case {
        const char* clientName;
        std::string expected;
    } cases[] = {
        {nullptr, computador},         {"", computador},
        {"   ", computador},           {"Console", computador},
        {"MS Sans Serif", computador}, {"ab", computador},
        {"abc", computador},           {"caixa?01", computador},
        {"estaçãoÿ", computador},      {"estacaoum", "ESTACAOUM"},
        {"balanca-02", "BALANCA-02"},  {" abcd", " ABCD"},
    };
    for (const auto& c : cases) {
        if (c.clientName)
            setenv("ClientName", c.clientName, 1);
        else
            unsetenv("ClientName");
        EXPECT_EQ(NomeEstacao(), c.expected) << (c.clientName ? c.clientName : "(unset)");
    }
    // The environment belongs to the whole process; later tests must not see the last case's name.
    unsetenv("ClientName");
}

// Four digits make one character, low byte first: "4100" is U+0041, "A". An incomplete last group
// is dropped, and decoding ends at the first bad digit: in "410042zz4300" the valid "4300" after
// it adds nothing.
TEST(HexParaTexto, LittleEndianUtf16) {
    struct Case {
        const char* hex;
        const char* text;
    } cases[] = {
        {"41004200", "AB"}, {"410042", "A"},       {"", ""}, {"4100420", "A"}, {"E700E300", "çã"},
        {"41004G00", "A"},  {"410042zz4300", "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexParaTexto(c.hex), c.text) << c.hex;
}

}  // namespace
