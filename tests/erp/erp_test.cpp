// The embedded ERP: schema, server routines, demo data and database files, exercised through raw
// SQL on the engine with the mapped names.
#include "erp/erp.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "erp/sqlite_util.h"
#include "platform/db/dialect.h"
#include "platform/db/value.h"

namespace {

// Role password handed to loadDemoData and createDatabase. RoleNeedsItsPassword also searches
// oracle_roles for this exact text, so it has to be a string that would not turn up there by
// chance.
const std::string kSenha = "SENHA-DE-TESTE-7Q2";

// A connection and a few ways to ask it things.
class Conexao {
  public:
    // Takes over a handle that is already open, such as the one openDatabase returns. The
    // destructor closes it, so the caller must not.
    explicit Conexao(sqlite3* db) : db_(db) {}
    // Opens a private in-memory database and registers the routines on it, but creates no tables.
    // Tests that need the schema call createSchema themselves or use a fixture that does.
    Conexao() {
        sqlite3_open(":memory:", &db_);
        erp::registerRoutines(db_);
    }
    // Closes through erp::closeDatabase rather than sqlite3_close, because the routines may hold
    // prepared statements on the connection. ClosingReleasesTheRoutinesStatements depends on this.
    ~Conexao() { erp::closeDatabase(db_); }
    // A copy would hold the same handle and close it a second time.
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;

    sqlite3* db() const { return db_; }

    // sqlite3_exec runs every statement in the text, so one call can fill several tables. A
    // failure is recorded without stopping the test, and statements after the failing one in the
    // same text are not run.
    void exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
            // The message belongs to SQLite, so it is copied before being freed and can still be
            // printed afterwards.
            std::string m = msg ? msg : "";
            sqlite3_free(msg);
            ADD_FAILURE() << sql << "\n" << m;
        }
    }

    // First column of the first row as text; nullopt for NULL or no row.
    std::optional<std::string> texto(const std::string& sql) {
        // A failed prepare leaves this null. The step below then reports misuse, which fails the
        // second expectation too, and finalizing null does nothing, so the method still returns
        // nullopt.
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
            << sql << "\n"
            << sqlite3_errmsg(db_);
        std::optional<std::string> r;
        int rc = sqlite3_step(st);
        EXPECT_TRUE(rc == SQLITE_ROW || rc == SQLITE_DONE) << sql << "\n" << sqlite3_errmsg(db_);
        // Column types are read after the step and before text conversion. The text pointer lives
        // only until the statement is finalized, so it is copied into the string first.
        if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            r = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return r;
    }

    // First column of the first row as a number. Unlike texto, a NULL or a missing row counts as a
    // failure here. The NAN returned then equals nothing, so the caller's own comparison fails as
    // well.
    double numero(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
            << sql << "\n"
            << sqlite3_errmsg(db_);
        double r = NAN;
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            r = sqlite3_column_double(st, 0);
        else
            ADD_FAILURE() << "no number from " << sql << ": " << sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        return r;
    }

    // The error a statement raises, "" when it runs.
    std::string erro(const std::string& sql) {
        // Stays null when the statement runs. Freeing null is harmless, so the release below needs
        // no condition.
        char* msg = nullptr;
        std::string m;
        // "?" stands for a failure that carries no message; an empty string would read as success
        // to the callers that compare with "".
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK)
            m = msg ? msg : "?";
        sqlite3_free(msg);
        return m;
    }

    // Puts the engine's clock on today's date at the given hour.
    void relogioAs(double horas) {
        // Any offset from an earlier call is removed first, because korav_sysdate() includes it
        // and the new one must be worked out from the real time.
        db::dialect::setClockOffset(db_, 0);
        const double agora = numero("SELECT korav_sysdate()");
        // Offsets are in days. If it is now 46006.25 (06:00) and 15 is asked for, the offset is
        // 46006 + 0.625 - 46006.25 = 0.375, which puts the clock at 15:00 of the same day. It
        // keeps running from there.
        db::dialect::setClockOffset(db_, std::floor(agora) + horas / 24.0 - agora);
    }

  private:
    // Owned by this object in both constructors and closed by the destructor.
    sqlite3* db_ = nullptr;
};

// Makes an SQL text literal by wrapping the value in apostrophes and doubling those inside, so a'b
// becomes 'a''b'. The error texts need it, since some of them quote a role name.
std::string q(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
}

// Google Test builds a new fixture object per test, so each test gets its own in-memory database
// with the schema and without the demo data. The member is constructed before SetUp runs, which
// means the routines are registered before the tables are created.
class ErpSchema : public ::testing::Test {
  protected:
    void SetUp() override { erp::createSchema(c.db()); }
    Conexao c;
};

// ----------------------------------------------------------------------------------------------
// Schema

TEST_F(ErpSchema, HoldsEveryTableTheStationNames) {
    // Mapped names join owner and table with two underscores and use lower case:
    // KORAV_PCP.PRE_ETIQUETA is korav_pcp__pre_etiqueta. The last two entries have no owner
    // prefix.
    const char* tabelas[] = {"korav__korav_session",
                             "korav__config_korav",
                             "korav__clausula_in",
                             "korav__empresas_permitidas",
                             "korav__usuario",
                             "korav_fis__empresa",
                             "korav_fis__inconsistencia_contabilizacao",
                             "korav_mat__material",
                             "korav_mat__tipo_movimentacao",
                             "korav_mat__almoxarifado",
                             "korav_pec__destino_abate",
                             "korav_pec__parametros",
                             "korav_ven__produto",
                             "korav_ven__linha",
                             "korav_ven__embalagem",
                             "korav_ven__ordem_venda",
                             "korav_ven__layout_exp",
                             "korav_ven__layout_exp_registro",
                             "korav_ven__layout_exp_campo",
                             "korav_pcp__linha_producao",
                             "korav_pcp__usuario_linha_producao",
                             "korav_pcp__linha_producao_processo",
                             "korav_pcp__processo",
                             "korav_pcp__parametros",
                             "korav_pcp__parametro_numero_etiqueta",
                             "korav_pcp__tabela_pcp",
                             "korav_pcp__item_tabela_pcp",
                             "korav_pcp__parametro_lote",
                             "korav_pcp__pre_etiqueta",
                             "korav_pcp__producao_automatica",
                             "korav_pcp__lote_entrada",
                             "korav_pcp__lote_separacao",
                             "korav_pcp__conta_corrente_lote",
                             "korav_pcp__parametro_balanca",
                             "korav_pcp__parametro_balanca_item",
                             "korav_pcp__balanca",
                             "korav_pcp__historico_horas_tabela_pcp",
                             "oracle_sequences",
                             "oracle_roles"};
    // A missing table gives nullopt, which differs from any name, so the failure shows the table
    // that was expected. The loop goes on and reports the others too.
    for (const char* t : tabelas)
        EXPECT_EQ(c.texto(std::string("SELECT name FROM sqlite_master WHERE name = '") + t + "'"),
                  t);
}

TEST_F(ErpSchema, ServesTheStationsSequencesFromOne) {
    // Four separate sequences are asked in turn. Each must start at 1 whatever was drawn from the
    // ones before it, so they cannot share a counter.
    for (const char* s : {"korav_pcp__sq_lote_entrada", "korav_pcp__sq_producao_automatica",
                          "korav_pcp__sq_numero_caixa", "korav_pcp__sq_lote_separacao"}) {
        EXPECT_EQ(c.numero(std::string("SELECT korav_nextval('") + s + "')"), 1) << s;
        // The second draw shows that reading a value also advances the sequence.
        EXPECT_EQ(c.numero(std::string("SELECT korav_nextval('") + s + "')"), 2) << s;
    }
}

TEST_F(ErpSchema, LoadingTwiceFailsAndLeavesTheFirstIntact) {
    // A row that would be lost if the second creation dropped or replaced the table.
    c.exec("INSERT INTO korav_fis__empresa (codigo_empresa) VALUES (1)");
    // The failure must reach the caller as db::Error. The count below then checks that the refused
    // call did not touch the existing data.
    EXPECT_THROW(erp::createSchema(c.db()), db::Error);
    EXPECT_EQ(c.numero("SELECT count(*) FROM korav_fis__empresa"), 1);
}

// A production date written as text (the station's short date format) lands as a date, as
// Oracle converts it.
// ----------------------------------------------------------------------------------------------
// KORAV

TEST(ErpMensagemErro, TranslatesKnownErrorsAndPassesOthersThrough) {
    // Pairs a raw error with the message the user should read. Both Oracle and SQLite wordings
    // appear, and for the same missing weight they give the same text:
    // korav_pcp__lote_entrada.peso is turned back into KORAV_PCP.LOTE_ENTRADA.PESO. For ORA-20001
    // and ORA-20500 the code in front and the ORA-06512 trace behind are cut, whether the trace
    // follows a line break or a space. Texts that match no rule, such as ORA-99999 or the
    // four-digit ORA-1234, come back unchanged.
    struct Caso {
        std::string texto;
        std::string mensagem;
    } casos[] = {
        {"ORA-00001: unique constraint (KORAV_PCP.PK_PRE_ETIQUETA) violated",
         "Registro já cadastrado: já existe um registro com esta chave "
         "(KORAV_PCP.PK_PRE_ETIQUETA)."},
        {"UNIQUE constraint failed: korav_pcp__pre_etiqueta.id_pre_etiqueta",
         "Registro já cadastrado: já existe um registro com esta chave "
         "(KORAV_PCP.PRE_ETIQUETA.ID_PRE_ETIQUETA)."},
        {"ORA-02291: integrity constraint (KORAV_PCP.FK_LOTE_PRODUTO) violated - parent key not "
         "found",
         "Registro relacionado não encontrado: o código informado não está cadastrado "
         "(KORAV_PCP.FK_LOTE_PRODUTO)."},
        {"ORA-02292: integrity constraint (KORAV_VEN.FK_ITEM_PRODUTO) violated - child record "
         "found",
         "O registro não pode ser excluído ou alterado: existem registros que dependem dele "
         "(KORAV_VEN.FK_ITEM_PRODUTO)."},
        {"ORA-01400: cannot insert NULL into (\"KORAV_PCP\".\"LOTE_ENTRADA\".\"PESO\")",
         "Campo obrigatório não informado (KORAV_PCP.LOTE_ENTRADA.PESO)."},
        {"NOT NULL constraint failed: korav_pcp__lote_entrada.peso",
         "Campo obrigatório não informado (KORAV_PCP.LOTE_ENTRADA.PESO)."},
        {"ORA-02289: sequence does not exist", "Sequência não encontrada no banco de dados."},
        {"ORA-00942: table or view does not exist",
         "Tabela ou visão não encontrada no banco de dados."},
        {"no such table: korav_pcp__tabela_x",
         "Tabela ou visão não encontrada no banco de dados (KORAV_PCP.TABELA_X)."},
        {"ORA-00904: \"PESOX\": invalid identifier", "Campo inexistente ou inválido (PESOX)."},
        {"no such column: le.pesox", "Campo inexistente ou inválido (LE.PESOX)."},
        {"FOREIGN KEY constraint failed",
         "Violação de integridade: registro relacionado inexistente ou com registros "
         "dependentes."},
        {"database is locked", "Registro em uso por outro usuário. Aguarde e tente novamente."},
        {"ORA-01722: invalid number", "Número inválido."},
        {"ORA-20001: Empresa 9 não cadastrada.\nORA-06512: at \"KORAV.PKG_KORAV\", line 12",
         "Empresa 9 não cadastrada."},
        {"ORA-20500: CTB_ONLINE - Contabilização on-line rejeitada ORA-06512: at line 1",
         "CTB_ONLINE - Contabilização on-line rejeitada"},
        {"ORA-01979: missing or invalid password for role 'KORAV_USER'",
         "Senha da função de aplicação inválida. Verifique a configuração da estação."},
        {"Sequence KORAV_PCP.SQ_X não existe!", "Sequence KORAV_PCP.SQ_X não existe!"},
        {"ORA-99999: something new", "ORA-99999: something new"},
        {"ORA-1234 short code", "ORA-1234 short code"},
        {"", ""},
    };
    // The translation works on its argument alone, so a connection with the routines registered is
    // enough and no schema is created.
    Conexao c;
    for (const Caso& k : casos)
        EXPECT_EQ(c.texto("SELECT korav__pkg_erro__mensagem_erro(" + q(k.texto) + ")"), k.mensagem)
            << k.texto;
    // NULL in gives NULL out, seen here as an empty optional.
    EXPECT_FALSE(c.texto("SELECT korav__pkg_erro__mensagem_erro(NULL)"));
}

TEST_F(ErpSchema, CompanyOfTheSessionMustBeRegistered) {
    // Two companies are registered, so the test can switch between valid ones and 9 stays unknown.
    c.exec("INSERT INTO korav_fis__empresa (codigo_empresa) VALUES (1), (7)");
    // Before a company is chosen the session has none, and the getter answers NULL instead of
    // raising an error.
    EXPECT_FALSE(c.texto("SELECT korav__pkg_korav__get_empresa()"));
    c.exec("SELECT korav__pkg_korav__set_empresa(7)");
    EXPECT_EQ(c.texto("SELECT korav__pkg_korav__get_empresa()"), "7");
    // The code may also arrive as text; it is matched to the same company as the number 1.
    c.exec("SELECT korav__pkg_korav__set_empresa('1')");
    EXPECT_EQ(c.texto("SELECT korav__pkg_korav__get_empresa()"), "1");
    EXPECT_EQ(c.erro("SELECT korav__pkg_korav__set_empresa(9)"),
              "ORA-20001: Empresa 9 não cadastrada.");
    // NULL has an error of its own, distinct from that of an unregistered code.
    EXPECT_EQ(c.erro("SELECT korav__pkg_korav__set_empresa(NULL)"),
              "ORA-20001: Empresa não informada.");
    // Neither refused call may clear or replace the company chosen before, so this still reads 1.
    EXPECT_EQ(c.texto("SELECT korav__pkg_korav__get_empresa()"), "1");

    // Registering the routines again keeps the session; another connection has its own.
    erp::registerRoutines(c.db());
    EXPECT_EQ(c.texto("SELECT korav__pkg_korav__get_empresa()"), "1");
    // Has its own in-memory database and the same routines. A company kept in a variable shared by
    // the process would show up here as "1".
    Conexao outra;
    erp::createSchema(outra.db());
    EXPECT_FALSE(outra.texto("SELECT korav__pkg_korav__get_empresa()"));
}

TEST_F(ErpSchema, NlsParametersAreTheErpsAfterTheCall) {
    // The parameters have no value until the ERP's set-up routine is called on the connection.
    EXPECT_FALSE(c.texto("SELECT korav_nls_parameter('NLS_DATE_FORMAT')"));
    c.exec("SELECT korav__set_nls_parameters()");
    // The parameter name is looked up without regard to case: lower case here, upper case in the
    // next check.
    EXPECT_EQ(c.texto("SELECT korav_nls_parameter('nls_date_format')"), "DD/MM/YYYY");
    // In this Oracle setting the first character is the decimal separator and the second the group
    // separator, so 1234.5 is written 1.234,5.
    EXPECT_EQ(c.texto("SELECT korav_nls_parameter('NLS_NUMERIC_CHARACTERS')"), ",.");
}

TEST_F(ErpSchema, WrongArgumentCountNamesTheRoutine) {
    // Six arguments are one more than the longest call used in GrossWeightAddsCartonAndWrappings.
    // The message must give the dotted Oracle name and not the mapped one. If the call ran, erro
    // would return "" and the search would find nothing, failing the test.
    EXPECT_NE(c.erro("SELECT korav_ven__peso_bruto_produto(1, 2, 3, 4, 5, 6)")
                  .find("KORAV_VEN.PESO_BRUTO_PRODUTO"),
              std::string::npos);
}

// ----------------------------------------------------------------------------------------------
// KORAV_PCP

TEST_F(ErpSchema, OrderIsVisibleOnlyInItsShift) {
    c.exec(R"(
        INSERT INTO korav_pcp__turno (id_turno, hora_inicio, hora_fim) VALUES
            (1, '06:00', '14:00'), (2, '14:00', '22:00'), (3, '22:00', '06:00');
        INSERT INTO korav_pcp__linha_producao_turno VALUES (4, 1), (4, 2), (4, 3);
        INSERT INTO korav_pcp__tabela_pcp (id_tabela_pcp, id_linha_producao, id_turno) VALUES
            (100, 4, NULL), (101, 4, 1), (103, 4, 3), (200, 5, 1);
    )");
    // The hour, the call's three arguments and the expected answer as text: "1" visible, "0"
    // hidden, NULL for an order that does not exist. Hour 6.01 is 06:00:36, just inside the first
    // shift. Order 103 is visible at 23h and at 3h but not at 12h, so a plain start <= time < end
    // test would not do for the night shift.
    struct Caso {
        double hora;
        int op;
        int linha;
        const char* tipo;
        std::optional<std::string> visivel;
    } casos[] = {
        {10, 100, 4, "I", "1"},  // an order without a shift is always visible
        {10, 101, 4, "I", "1"},
        {15, 101, 4, "I", "0"},
        {23, 103, 4, "I", "1"},  // the night shift crosses midnight
        {3, 103, 4, "I", "1"},
        {12, 103, 4, "I", "0"},
        {6.01, 101, 4, "I", "1"},
        {15, 101, 4, "C", "1"},  // only the production entry looks at the shift
        {15, 200, 5, "I", "1"},  // a line without shifts works around the clock
        {10, 999, 4, "I", std::nullopt},
    };
    for (const Caso& k : casos) {
        // The routine takes no time argument and goes by the engine's clock, so the clock has to
        // be moved before each case.
        c.relogioAs(k.hora);
        EXPECT_EQ(
            c.texto("SELECT korav_pcp__pkg_linha_producao__visualizaopturno(" +
                    std::to_string(k.op) + ", " + std::to_string(k.linha) + ", '" + k.tipo + "')"),
            k.visivel)
            << "op " << k.op << " at " << k.hora << "h";
    }
}

TEST_F(ErpSchema, OrderSituationsFollowTheLatestHourLog) {
    // Order 1 has no hour log and order 4 is closed without one. In orders 2 and 3 the later start
    // also has the higher id; the two logs of order 5 start together at 46000.5, so there only the
    // id can decide.
    c.exec(R"(
        INSERT INTO korav_pcp__tabela_pcp (id_tabela_pcp, situacao) VALUES
            (1, 'A'), (2, 'A'), (3, 'A'), (4, 'C'), (5, 'A');
        INSERT INTO korav_pcp__historico_horas_tabela_pcp
            (id_historico_horas, id_tabela_pcp, situacao, data_inicio) VALUES
            (10, 2, 'S', 46000.2), (11, 2, 'A', 46000.4),
            (12, 3, 'A', 46000.2), (13, 3, 'F', 46000.9),
            (14, 5, 'P', 46000.5), (15, 5, 'A', 46000.5);
    )");
    // The first answer is a description, the second the raw code of the latest log. Order 2 has S
    // at 46000.2 and A at 46000.4, so A wins and it reads "Iniciada". Order 3 ends with F,
    // "Finalizada". Without logs the order's own situation counts: A gives "Não Iniciada" and C
    // gives "Concluída", while the log code is NULL. Order 9 does not exist and gives NULL for
    // both.
    struct Caso {
        int op;
        std::optional<std::string> tabela, historico;
    } casos[] = {
        {1, "Não Iniciada", std::nullopt}, {2, "Iniciada", "A"}, {3, "Finalizada", "F"},
        {4, "Concluída", std::nullopt},    {5, "Iniciada", "A"},  // same start: the later log
        {9, std::nullopt, std::nullopt},
    };
    // Both routines are asked about the same order, since the description and the code have to
    // agree on which log is the latest.
    for (const Caso& k : casos) {
        const std::string op = std::to_string(k.op);
        EXPECT_EQ(c.texto("SELECT korav_pcp__pkg_historico_horas_tabela_pcp__situacao_tabela_pcp(" +
                          op + ")"),
                  k.tabela)
            << op;
        EXPECT_EQ(c.texto("SELECT korav_pcp__pkg_historico_horas_tabela_pcp__situacao_historico(" +
                          op + ")"),
                  k.historico)
            << op;
    }
}

TEST_F(ErpSchema, LotLabelFollowsTheDestinationsFormat) {
    // 46006 = 15/12/2025
    c.exec(R"(
        INSERT INTO korav_pec__destino_abate (id_destino_abate, sigla, formatacao_lote) VALUES
            (2, 'EUA', 'SIGLA-AAAAMMDD-SSS'), (3, 'CHN', 'L.SS/DD.MM.AA');
        INSERT INTO korav_ven__ordem_venda (id_ordem_venda, id_destino_abate) VALUES (1, 2);
        INSERT INTO korav_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto,
                                                id_ordem_venda) VALUES (1, 50, 6, 1);
        INSERT INTO korav_pcp__lote_separacao (id_lote_separacao, data_lote, sequencial_produto,
                                               sequencia_lote) VALUES
            (7, 46006.6, 6, 4), (8, 46006, 6, 1234);
        INSERT INTO korav_pcp__pre_etiqueta (id_pre_etiqueta, id_tabela_pcp, sequencial_produto,
                                             id_lote_separacao, sequencia_etiqueta) VALUES
            (30161, 50, 6, 7, 1);
    )");
    // Lot 7 reaches its destination through the rows above: box 30161 names order 50 and product
    // 6, that item names sales order 1, and this one has destination 2. SIGLA-AAAAMMDD-SSS then
    // gives EUA-20251215-004, and the .6 in the lot's date has no effect. The run of S letters
    // sets a minimum width: sequence 4 becomes 004 or 04, but 1234 is not cut to three digits.
    struct Caso {
        const char* chamada;
        std::optional<std::string> texto;
    } casos[] = {
        {"(7)", "EUA-20251215-004"},  // destination of the lot's boxes
        {"(7, 3)", "L.04/15.12.25"},  // destination given
        {"(8)", "251215-1234"},       // no box yet: the plain format
        {"(99)", std::nullopt},
    };
    // The parentheses are part of the case, so the same loop can call the routine with one
    // argument or with two.
    for (const Caso& k : casos)
        EXPECT_EQ(
            c.texto(std::string("SELECT korav_pcp__pkg_lote_separacao__etiqueta_lote") + k.chamada),
            k.texto)
            << k.chamada;
    // The routine's statements stay prepared between calls: a format changed since is read.
    c.exec("UPDATE korav_pec__destino_abate SET formatacao_lote = 'AAMMDD/SSS' WHERE sigla = 'EUA'");
    // Lot 7 takes up the new format at once, while lot 8, which has no box, keeps the plain one.
    // Asking for both in one query also shows that nothing bound for the first call leaks into the
    // second.
    EXPECT_EQ(c.texto("SELECT korav_pcp__pkg_lote_separacao__etiqueta_lote(7) || ' ' || "
                      "korav_pcp__pkg_lote_separacao__etiqueta_lote(8)"),
              "251215/004 251215-1234");
}

// A kept statement is prepared once per connection and reset after each use; one still in use
// when its text is asked for again is prepared afresh for that use.
TEST(ErpStatements, KeptStatementsAreReusedOrPreparedAfreshWhenBusy) {
    // No tables are needed, because the statements only return their own parameters.
    Conexao c;
    using erp::detail::Statement;
    // Kept for comparing addresses only; it is not used to run anything after its Statement is
    // gone.
    sqlite3_stmt* primeiro = nullptr;
    {
        // The true asks for the statement to be kept on the connection under its text. Parameters
        // count from 1, while the columns read below count from 0, as in SQLite itself.
        Statement a(c.db(), "SELECT ?1, ?2", true);
        a.bind(1, 1.0).bind(2, std::string("um"));
        ASSERT_TRUE(a.step());
        primeiro = a.handle();
        // Same text while a still stands on its row. Handing out the same handle would rebind and
        // restart it under a, so b has to get another one.
        Statement b(c.db(), "SELECT ?1, ?2", true);
        EXPECT_NE(b.handle(), primeiro);
        b.bind(1, 2.0);
        ASSERT_TRUE(b.step());
        EXPECT_EQ(b.number(0), 2);
        // Reading a after b has stepped shows that its row and values were not disturbed.
        EXPECT_EQ(a.number(0), 1);
        EXPECT_EQ(a.text(1), "um");
    }
    // Both earlier objects ended with the block, so the kept statement is free again and the same
    // handle must come back.
    Statement again(c.db(), "SELECT ?1, ?2", true);
    EXPECT_EQ(again.handle(), primeiro);
    // Steps without binding anything. SQLite reads unbound parameters as NULL, so a value left
    // from a would be seen in the next check.
    ASSERT_TRUE(again.step());
    EXPECT_TRUE(again.isNull(0));  // the last use's values are gone
}

TEST_F(ErpSchema, DetectedScalePortIsStored) {
    // The item starts on another port, so a call that stored nothing could not pass.
    c.exec(
        "INSERT INTO korav_pcp__parametro_balanca_item (id_parametro_balanca_item, "
        "id_parametro_balanca, porta) VALUES (5, 1, 'COM3')");
    // The port name is trimmed and put in upper case before it is stored: ' com7 ' becomes COM7.
    c.exec("SELECT korav_pcp__pkg_parametro_balanca_item__setar_porta_serial_balanca(5, ' com7 ')");
    EXPECT_EQ(c.texto("SELECT porta FROM korav_pcp__parametro_balanca_item"), "COM7");
    // The time of the change is recorded along with the port. Only its presence is checked, as its
    // value depends on the clock.
    EXPECT_TRUE(c.texto("SELECT data_alteracao_porta FROM korav_pcp__parametro_balanca_item"));
    EXPECT_EQ(c.erro("SELECT korav_pcp__pkg_parametro_balanca_item__setar_porta_serial_balanca(6, "
                     "'COM7')"),
              "ORA-20101: Item de balança 6 não encontrado.");
    // A NULL item is quietly ignored, unlike a number that matches no item, which raises
    // ORA-20101.
    EXPECT_EQ(c.erro("SELECT korav_pcp__pkg_parametro_balanca_item__setar_porta_serial_balanca("
                     "NULL, 'COM7')"),
              "");
}

// ----------------------------------------------------------------------------------------------
// KORAV_VEN

TEST_F(ErpSchema, GrossWeightAddsCartonAndWrappings) {
    // Product 1 uses a carton of 0.85 plus 0.01 per piece, product 2 a carton of 0.6 with a
    // plastic bag of 0.05, and product 3 has no packaging.
    c.exec(R"(
        INSERT INTO korav_ven__embalagem (codigo_embalagem, peso_embalagem, utiliza_embalagem_plastica,
                                          peso_embalagem_plastica, peso_embalagem_peca) VALUES
            (1, 0.85, 0, 0, 0.01), (2, 0.6, 1, 0.05, 0);
        INSERT INTO korav_ven__produto (sequencial_produto, codigo_produto, codigo_embalagem,
                                        peso_liquido) VALUES
            (1, 100, 1, 17.5), (2, 200, 2, 10), (3, 300, NULL, 5);
    )");
    // Arguments are product, net weight, pieces, boxes and the order's tare. For product 1 with
    // ten pieces, 0 + 0.85 + 10 x 0.01 = 0.95, and a net weight of 18 makes 18.95. A net weight of
    // 0 is taken as zero, but NULL means the product's standard weight: two boxes without pieces
    // are 2 x (17.5 + 0.85) = 36.7. With the product alone it is 17.5 + 0.85 = 18.35.
    struct Caso {
        const char* argumentos;
        std::optional<double> bruto;
    } casos[] = {
        {"1, 0, 10, 1, 0", 0.95},    // the tare of a box of ten pieces
        {"1, 0, 10, 1, 0.2", 1.15},  // plus the order's tare
        {"1, 18, 10, 1, 0", 18.95},
        {"1, NULL, 0, 2, 0", 36.7},  // two standard boxes
        {"2, 0, 4, 1, 0", 0.6},      // the bag is not in it: bagged boxes are weighed in the bag
        {"3, 4.2, 3, 1, 0", 4.2},    // no packaging
        {"1", 18.35},                // only the product: one standard box
        {"9, 0, 1, 1, 0", std::nullopt},  // unknown product
    };
    for (const Caso& k : casos) {
        // Read as text so that NULL, expected for the unknown product, can be told from a weight.
        // If NULL comes where a number is due, "nan" is parsed in its place and the comparison
        // fails without throwing.
        auto v = c.texto(std::string("SELECT korav_ven__peso_bruto_produto(") + k.argumentos + ")");
        if (k.bruto)
            EXPECT_NEAR(std::stod(v.value_or("nan")), *k.bruto, 1e-9) << k.argumentos;
        else
            EXPECT_FALSE(v) << k.argumentos;
    }
}

TEST_F(ErpSchema, LayoutUseIsStampedWithTodaysDate) {
    // Two layouts, so the test can see that marking one leaves the other alone.
    c.exec("INSERT INTO korav_ven__layout_exp (id_layout_exp) VALUES (101), (102)");
    // Mid-afternoon makes the time of day visible: a stamp holding the full 15:30 would differ
    // from the whole day expected below.
    c.relogioAs(15.5);
    c.exec("SELECT korav_ven__pkg_layout_exp__setar_data_utilizacao(101)");
    // An unknown layout is passed over without an error; exec would record a failure if one were
    // raised.
    c.exec("SELECT korav_ven__pkg_layout_exp__setar_data_utilizacao(999)");
    EXPECT_EQ(
        c.numero("SELECT data_utilizacao FROM korav_ven__layout_exp WHERE id_layout_exp = 101"),
        std::floor(c.numero("SELECT korav_sysdate()")));
    // Layout 102 was not used, so its date must still be NULL.
    EXPECT_FALSE(
        c.texto("SELECT data_utilizacao FROM korav_ven__layout_exp WHERE id_layout_exp = 102"));
}

// ----------------------------------------------------------------------------------------------
// KORAV_FIS

TEST_F(ErpSchema, AccountingInconsistenciesAreRecordedOnceAndCleared) {
    c.exec("INSERT INTO korav_fis__empresa (codigo_empresa) VALUES (1)");
    // The session's company is what the first inconsistency falls back on, as it is added with a
    // NULL company.
    c.exec("SELECT korav__pkg_korav__set_empresa(1)");
    // This name must reappear in usuario_criacao of the recorded rows.
    db::dialect::setSessionUser(c.db(), "OPERADOR");
    // Common prefix of the package's routines, which work on one list held for the session:
    // adiciona fills it, verifica raises an error if it holds something, grava writes it to the
    // table and zera empties it.
    const std::string pkg = "korav_fis__pkg_inconsistencia_contabil__";
    // With nothing collected yet the check passes, so the error further down comes from the two
    // entries added in between.
    EXPECT_EQ(c.erro("SELECT " + pkg + "verifica_inconsistencia()"), "");
    c.exec("SELECT " + pkg +
           "adiciona_inconsistencia(NULL, 17, 'PRD', 'LE-17', 'Conta contábil "
           "do almoxarifado 10 não parametrizada')");
    // Gives a company and a date of its own, which must be stored as they are instead of the
    // session's defaults.
    c.exec("SELECT " + pkg +
           "adiciona_inconsistencia(2, 18, 'PRD', 'LE-18', 'Centro de custo "
           "inativo', 46000)");
    // The error is the result wanted here. Only the CTB_ONLINE mark is looked for, so the rest of
    // the wording may change.
    const std::string erro = c.erro("SELECT " + pkg + "verifica_inconsistencia()");
    EXPECT_NE(erro.find("CTB_ONLINE"), std::string::npos) << erro;

    c.exec("SELECT " + pkg + "grava_inconsistencia()");
    // Writing a second time must add nothing: the two entries make two rows, not four.
    c.exec("SELECT " + pkg + "grava_inconsistencia()");
    EXPECT_EQ(c.numero("SELECT count(*) FROM korav_fis__inconsistencia_contabilizacao"), 2);
    // The leading 1 is the session's company put in place of NULL. Joining with || gives NULL if
    // any part is NULL, so one comparison also proves that the four columns are filled.
    EXPECT_EQ(
        c.texto("SELECT codigo_empresa || '/' || especie || '/' || documento || '/' || "
                "usuario_criacao FROM korav_fis__inconsistencia_contabilizacao WHERE chave = 17"),
        "1/PRD/LE-17/OPERADOR");
    EXPECT_EQ(
        c.numero("SELECT data FROM korav_fis__inconsistencia_contabilizacao WHERE chave = 18"),
        46000);

    c.exec("SELECT " + pkg + "zera_inconsistencia()");
    // The recorded rows are removed by hand, so that any row found afterwards can only come from
    // the next call to grava.
    c.exec("DELETE FROM korav_fis__inconsistencia_contabilizacao");
    EXPECT_EQ(c.erro("SELECT " + pkg + "verifica_inconsistencia()"), "");
    c.exec("SELECT " + pkg + "grava_inconsistencia()");
    // Zero rows show that zera emptied the list: nothing was left to write.
    EXPECT_EQ(c.numero("SELECT count(*) FROM korav_fis__inconsistencia_contabilizacao"), 0);
}

// ----------------------------------------------------------------------------------------------
// Demo data

class ErpDemo : public ::testing::Test {
  protected:
    // The order matters: the demo rows need the tables. The session user is set to OPERADOR
    // because the demo's lines are assigned to that user and the line list filters on
    // korav_user().
    void SetUp() override {
        erp::createSchema(c.db());
        erp::loadDemoData(c.db(), kSenha);
        db::dialect::setSessionUser(c.db(), "OPERADOR");
    }
    // Today as a whole day number by the engine's clock, the form in which data_programacao is
    // stored. At 46006.6 it gives 46006.
    double hoje() { return std::floor(c.numero("SELECT korav_sysdate()")); }
    Conexao c;
};

TEST_F(ErpDemo, RoleNeedsItsPassword) {
    EXPECT_EQ(c.erro("SELECT korav_set_role('KORAV_USER', " + q(kSenha) + ")"), "");
    // The role name is accepted in either case; the password gets no such latitude.
    EXPECT_EQ(c.erro("SELECT korav_set_role('korav_user', " + q(kSenha) + ")"), "");
    // The value with a trailing space shows that the password is compared as given, without
    // trimming.
    for (const std::string& errada : {std::string("senha-errada"), kSenha + " ", std::string()}) {
        const std::string e = c.erro("SELECT korav_set_role('KORAV_USER', " + q(errada) + ")");
        EXPECT_EQ(e, "ORA-01979: missing or invalid password for role 'KORAV_USER'");
    }
    // NULL is refused with the same message as a wrong password and does not slip through as an
    // unknown comparison result.
    EXPECT_EQ(c.erro("SELECT korav_set_role('KORAV_USER', NULL)"),
              "ORA-01979: missing or invalid password for role 'KORAV_USER'");
    // The right password does not help for a role that does not exist, and the error says so
    // instead of blaming the password.
    EXPECT_EQ(c.erro("SELECT korav_set_role('KORAV_ADMIN', " + q(kSenha) + ")"),
              "ORA-01919: role 'KORAV_ADMIN' does not exist");
    // Only a salted hash is kept.
    EXPECT_EQ(c.numero("SELECT count(*) FROM oracle_roles WHERE instr(salt || password_hash || "
                       "role, " +
                       q(kSenha) + ") > 0"),
              0);
    EXPECT_EQ(c.numero("SELECT length(password_hash) FROM oracle_roles"), 64);
}

// One line per conveyor kind, and the export line.
TEST_F(ErpDemo, OperadorHasAnAutomatedLinePerConveyorAndTheExportLine) {
    // The conditions of the station's line list.
    const std::string linhas =
        "SELECT lp.id_linha_producao, NVL(lp.fornecedor_esteira_automat, '-'), "
        "       NVL(lp.host_automatizacao, '-'), NVL(lp.port_automatizacao, 0), "
        "       lp.imprime_etiqueta_erro "
        "  FROM korav_pcp__linha_producao lp "
        "  JOIN korav_fis__empresa e ON e.codigo_empresa = lp.codigo_empresa "
        "  JOIN korav_pcp__usuario_linha_producao u ON u.id_linha_producao = lp.id_linha_producao "
        " WHERE lp.codigo_empresa IN (SELECT codigo_empresa FROM korav__empresas_permitidas "
        "                              WHERE usuario = korav_user()) "
        "   AND lp.ativa = 1 AND lp.utiliza_esteira_automatizada = 1 "
        "   AND u.usuario = trim(korav_user()) "
        " ORDER BY lp.id_linha_producao";
    sqlite3_stmt* st = nullptr;
    // Fatal on purpose: without a prepared statement there would be no rows to compare.
    ASSERT_EQ(sqlite3_prepare_v2(c.db(), linhas.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(c.db());
    // Each row is flattened to its five columns joined by "|", so that content and order are
    // compared at once. The supplier, host and port go through NVL in the query because they may
    // be NULL, and building a string from a null text pointer is undefined.
    std::vector<std::string> obtidas;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string l;
        for (int i = 0; i < 5; ++i)
            l += std::string(i ? "|" : "") +
                 reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        obtidas.push_back(l);
    }
    sqlite3_finalize(st);
    EXPECT_EQ(obtidas, (std::vector<std::string>{"1|Asuan|-|0|0", "2|Aplipack|127.0.0.1|9300|0",
                                                 "3|Torfresma|127.0.0.1|9200|1", "4|-|-|0|1",
                                                 "8|Torfresma|127.0.0.1|9203|1"}));
}

TEST_F(ErpDemo, EveryLineHasTodaysOrderForItsPreLabelsAndUnusedPreLabels) {
    // The day number as text, because the queries below are put together as strings.
    const std::string d = db::formatFloat(hoje());
    for (int linha = 1; linha <= 4; ++linha) {
        const std::string l = std::to_string(linha);
        // Each product printed on the line's pre-labels has an open item on an order of the line
        // scheduled today (or a generic one).
        EXPECT_EQ(
            c.numero("SELECT count(DISTINCT pe.sequencial_produto) FROM korav_pcp__pre_etiqueta pe "
                     " WHERE pe.id_linha_producao = " +
                     l +
                     " AND NOT EXISTS ("
                     "   SELECT 1 FROM korav_pcp__tabela_pcp t "
                     "     JOIN korav_pcp__item_tabela_pcp i ON i.id_tabela_pcp = t.id_tabela_pcp "
                     "    WHERE t.id_linha_producao = " +
                     l +
                     " AND t.situacao = 'A' "
                     "      AND i.situacao = 'A' AND i.sequencial_produto = pe.sequencial_produto "
                     "      AND (t.data_programacao = " +
                     d + " OR t.data_programacao IS NULL))"),
            0)
            << "line " << l;
        // A pre-label counts as used only when an automatic production row links it to an entry
        // lot. One whose row has no lot is still available. Samples are left out.
        EXPECT_GE(c.numero("SELECT count(*) FROM korav_pcp__pre_etiqueta pe "
                           " WHERE pe.id_linha_producao = " +
                           l +
                           " AND pe.amostra = 'N' "
                           "   AND NOT EXISTS (SELECT 1 FROM korav_pcp__producao_automatica pa "
                           "                    WHERE pa.id_pre_etiqueta = pe.id_pre_etiqueta "
                           "                      AND pa.id_lote_entrada IS NOT NULL)"),
                  200)
            << "line " << l;
        // Exactly ten finished boxes dated today on each line. The cast drops the time of day, so
        // 46006.4 counts as 46006.
        EXPECT_EQ(c.numero("SELECT count(*) FROM korav_pcp__producao_automatica "
                           " WHERE id_linha_producao = " +
                           l +
                           " AND id_lote_entrada IS NOT NULL "
                           "   AND CAST(data_criacao AS INTEGER) = " +
                           d),
                  10)
            << "line " << l;
    }
    // The sequences continue after the demo's rows.
    EXPECT_GT(c.numero("SELECT korav_nextval('korav_pcp__sq_producao_automatica')"),
              c.numero("SELECT max(id_producao_automatica) FROM korav_pcp__producao_automatica"));
    // Same rule for entry lots: a sequence that lagged behind would hand out an id the demo has
    // already used.
    EXPECT_GT(c.numero("SELECT korav_nextval('korav_pcp__sq_lote_entrada')"),
              c.numero("SELECT max(id_lote_entrada) FROM korav_pcp__lote_entrada"));
}

// The packing hall on top of the demo: every plant line is one of OPERADOR's Torfresma lines with
// an open order of today for the product of its pre-labels, and an hour of fresh pre-labels.
TEST_F(ErpDemo, PlantLinesEachHaveTheirOrderAndAnHourOfPreLabels) {
    // Three lines with 4500 pre-labels each. The new lines are numbered from 101, which is how the
    // queries below tell them from the demo's own.
    erp::loadPlant(c.db(), 3, 4500);
    const std::string d = db::formatFloat(hoje());
    // The conditions repeat those of the station's line list for supplier, user and flags, so a
    // line the station would not offer is not counted.
    EXPECT_EQ(c.numero("SELECT count(*) FROM korav_pcp__linha_producao lp JOIN "
                       "korav_pcp__usuario_linha_producao u ON u.id_linha_producao = "
                       "lp.id_linha_producao WHERE u.usuario = 'OPERADOR' AND lp.ativa = 1 AND "
                       "lp.utiliza_esteira_automatizada = 1 AND lp.fornecedor_esteira_automat = "
                       "'Torfresma' AND lp.id_linha_producao BETWEEN 101 AND 103"),
              3);
    EXPECT_EQ(c.texto("SELECT descricao || ' ' || port_automatizacao FROM "
                      "korav_pcp__linha_producao WHERE id_linha_producao = 103"),
              "LINHA 103 - EMBALAGEM 03 (TORFRESMA) 9403");
    for (int linha = 101; linha <= 103; ++linha) {
        const std::string l = std::to_string(linha);
        // The count is of joined rows. A pre-label without a matching open order and item drops
        // out, and one matching two items is counted twice, so exactly 4500 means one match each.
        // The item's quantity must also cover the 4500 boxes.
        EXPECT_EQ(c.numero("SELECT count(*) FROM korav_pcp__pre_etiqueta pe JOIN "
                           "korav_pcp__tabela_pcp t ON t.id_tabela_pcp = pe.id_tabela_pcp AND "
                           "t.id_linha_producao = pe.id_linha_producao AND t.situacao = 'A' AND "
                           "t.data_programacao = " + d +
                           " JOIN korav_pcp__item_tabela_pcp i ON i.id_tabela_pcp = "
                           "t.id_tabela_pcp AND i.situacao = 'A' AND i.sequencial_produto = "
                           "pe.sequencial_produto AND i.quantidade_produzir >= 4500 "
                           "WHERE pe.amostra = 'N' AND pe.id_linha_producao = " + l),
                  4500)
            << "line " << l;
    }
    // 13,500 distinct values over the three lines: no id_alfa is repeated, either within a line or
    // between lines.
    EXPECT_EQ(c.numero("SELECT count(DISTINCT id_alfa) FROM korav_pcp__pre_etiqueta WHERE "
                       "id_linha_producao > 100"),
              3 * 4500);
    // Each line's workstation is set up as the demo's, with a printer of its own to point.
    EXPECT_EQ(c.numero("SELECT count(*) FROM korav_pcp__parametro_balanca b JOIN "
                       "korav_pcp__parametro_balanca_item i ON i.id_parametro_balanca = "
                       "b.id_parametro_balanca WHERE b.estacao IN ('ESTACAO-101', "
                       "'ESTACAO-102', 'ESTACAO-103') AND b.porta_impressora_1 = "
                       "'tcp://127.0.0.1:9101' AND i.padrao = 1"),
              3);
    // Made once; a figure out of range or a second plant changes nothing.
    for (auto [linhas, caixas] : {std::pair{3, 10}, std::pair{0, 10}, std::pair{100, 10},
                                  std::pair{2, 0}, std::pair{2, 10000}})
        EXPECT_THROW(erp::loadPlant(c.db(), linhas, caixas), db::Error) << linhas << " " << caixas;
    // Still 13,500 after the five refused calls, so none of them left rows behind or removed any.
    EXPECT_EQ(c.numero("SELECT count(*) FROM korav_pcp__pre_etiqueta WHERE id_linha_producao > "
                       "100"),
              3 * 4500);
}

TEST_F(ErpDemo, WorkstationIsParametrized) {
    // Five settings joined into one text. A single NULL among them would make the whole result
    // NULL and fail the comparison. The joins also require a default scale item and a registered
    // scale behind it.
    EXPECT_EQ(c.texto("SELECT p.porta_leitor || '|' || i.porta || '|' || i.comunicacao || '|' || "
                      "p.porta_impressora_1 || '|' || p.resolucao_impressora_zebra "
                      "  FROM korav_pcp__parametro_balanca p "
                      "  JOIN korav_pcp__parametro_balanca_item i "
                      "    ON i.id_parametro_balanca = p.id_parametro_balanca AND i.padrao = 1 "
                      "  JOIN korav_pcp__balanca b ON b.id_balanca = i.id_balanca "
                      " WHERE p.estacao = 'ESTACAO-DEMO' AND p.codigo_empresa = 1"),
              "COM3|COM4|S|tcp://127.0.0.1:9101|1");
}

// Every placeholder of a ZPL layout, and every column a field-based layout names, is a column of
// the layout's statement as the station runs it (through the Oracle dialect).
TEST_F(ErpDemo, LayoutsFillFromTheirStatements) {
    // Gives the column names of a layout's statement, in upper case. The Oracle text is translated
    // first and must yield a single SQLite statement. That statement is prepared but not run, so
    // its parameters need no values.
    auto colunas = [&](const std::string& oracle) {
        std::set<std::string> nomes;
        db::dialect::Translation t = db::dialect::translate(oracle);
        EXPECT_EQ(t.statements.size(), 1u);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(c.db(), t.statements[0].sql.c_str(), -1, &st, nullptr),
                  SQLITE_OK)
            << t.statements[0].sql << "\n"
            << sqlite3_errmsg(c.db());
        // The test on st skips the loop when the prepare failed; that failure has already been
        // recorded.
        for (int i = 0; st && i < sqlite3_column_count(st); ++i) {
            std::string n = sqlite3_column_name(st, i);
            // Markers and field names are matched in upper case. The cast is needed because
            // toupper is undefined for negative char values, which bytes of accented letters can
            // be.
            for (char& ch : n) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            nomes.insert(n);
        }
        sqlite3_finalize(st);
        return nomes;
    };
    sqlite3_stmt* st = nullptr;
    // The texts for the three resolutions are joined, so one pass checks the markers of them all.
    ASSERT_EQ(sqlite3_prepare_v2(
                  c.db(),
                  "SELECT id_layout_exp, sql, novo_layout, "
                  "       layout_etiqueta || layout_etiqueta_300dpi || layout_etiqueta_600dpi "
                  "  FROM korav_ven__layout_exp",
                  -1, &st, nullptr),
              SQLITE_OK);
    // Counts of the two kinds of layout, checked at the end so that an empty table could not pass
    // as success.
    int zpl = 0, campos = 0;
    // Group 2 is the column name, with or without the prefix: <<UNICODE NOME>> and <<NOME>> both
    // give NOME.
    const std::regex marcador("<<(UNICODE )?([A-Z0-9_]+)>>");
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int id = sqlite3_column_int(st, 0);
        const std::set<std::string> nomes =
            colunas(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        if (sqlite3_column_int(st, 2) == 1) {
            ++zpl;
            // The match iterator points into this string, so it has to be a named variable that
            // outlives the loop.
            const std::string texto = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
            int marcadores = 0;
            for (std::sregex_iterator m(texto.begin(), texto.end(), marcador), fim; m != fim; ++m) {
                ++marcadores;
                EXPECT_TRUE(nomes.count((*m)[2])) << "layout " << id << ": " << (*m)[0];
            }
            // A ZPL layout without markers would pass the loop without checking anything.
            EXPECT_GT(marcadores, 0) << id;
        } else {
            ++campos;
            sqlite3_stmt* f = nullptr;
            // Only field types V and U are compared with the statement's columns; fields of other
            // types are not read here.
            ASSERT_EQ(
                sqlite3_prepare_v2(c.db(),
                                   "SELECT f.conteudo FROM korav_ven__layout_exp_campo f "
                                   "  JOIN korav_ven__layout_exp_registro r "
                                   "    ON r.id_layout_exp_registro = f.id_layout_exp_registro "
                                   " WHERE r.id_layout_exp = ?1 AND f.tipo IN ('V', 'U')",
                                   -1, &f, nullptr),
                SQLITE_OK);
            // The same layout as the outer row, so its fields are compared with the columns of its
            // own statement.
            sqlite3_bind_int(f, 1, id);
            // The content is compared as stored, so a column name written in lower case would fail
            // even if the statement has that column.
            while (sqlite3_step(f) == SQLITE_ROW)
                EXPECT_TRUE(nomes.count(reinterpret_cast<const char*>(sqlite3_column_text(f, 0))))
                    << "layout " << id << ": " << sqlite3_column_text(f, 0);
            sqlite3_finalize(f);
        }
    }
    sqlite3_finalize(st);
    // Expected split of the demo: three ZPL layouts and one built from fields.
    EXPECT_EQ(zpl, 3);
    EXPECT_EQ(campos, 1);
}

TEST_F(ErpDemo, RollingForwardMovesEveryDateByTheDaysPassed) {
    // Pretend the demo was made three days ago.
    const double d = hoje();
    // The reference day tells the roll how far to move: with today at 46006 it now holds 46003,
    // and the difference of 3 is what gets added.
    c.exec("UPDATE demo_referencia SET dia = dia - 3");
    c.exec("UPDATE korav_pcp__tabela_pcp SET data_programacao = data_programacao - 3");
    c.exec("UPDATE korav_pcp__producao_automatica SET data_criacao = data_criacao - 3");
    // Read after the shift back, so the value expected later is this one plus 3.
    const double criacao = c.numero(
        "SELECT data_criacao FROM korav_pcp__producao_automatica "
        "WHERE id_producao_automatica = 5");
    // The expiry dates were not shifted back. The roll goes by the reference day alone and adds 3
    // here too, so the result is compared with the value just before the call and not with today.
    const double validade =
        c.numero("SELECT data_validade FROM korav_pcp__lote_entrada WHERE id_lote_entrada = 5");

    erp::rollDemoForward(c.db());
    // Back on today: three days off above, three days added by the roll.
    EXPECT_EQ(
        c.numero("SELECT data_programacao FROM korav_pcp__tabela_pcp WHERE id_tabela_pcp = 1001"),
        d);
    // A generic order has no scheduled day, and rolling must not give it one.
    EXPECT_FALSE(
        c.texto("SELECT data_programacao FROM korav_pcp__tabela_pcp WHERE id_tabela_pcp = 1006"));
    // Compared with tolerance because this date carries a time of day, and adding days to a
    // fraction may round.
    EXPECT_DOUBLE_EQ(c.numero("SELECT data_criacao FROM korav_pcp__producao_automatica "
                              "WHERE id_producao_automatica = 5"),
                     criacao + 3);
    EXPECT_EQ(
        c.numero("SELECT data_validade FROM korav_pcp__lote_entrada WHERE id_lote_entrada = 5"),
        validade + 3);
    // The reference moves along with the data. Left behind, it would make the next call add the
    // three days again.
    EXPECT_EQ(c.numero("SELECT dia FROM demo_referencia"), d);

    // Once rolled, nothing moves until another day has passed.
    erp::rollDemoForward(c.db());
    // The second call found a difference of zero days, so the order stays on today.
    EXPECT_EQ(
        c.numero("SELECT data_programacao FROM korav_pcp__tabela_pcp WHERE id_tabela_pcp = 1001"),
        d);
}

TEST(ErpRoll, LeavesADatabaseWithoutDemoAlone) {
    Conexao c;
    erp::createSchema(c.db());
    // Day 100 is far in the past, so a roll that took any database for a demo would visibly move
    // it.
    c.exec("INSERT INTO korav_pcp__tabela_pcp (id_tabela_pcp, data_programacao) VALUES (1, 100)");
    erp::rollDemoForward(c.db());
    EXPECT_EQ(c.numero("SELECT data_programacao FROM korav_pcp__tabela_pcp"), 100);
}

// ----------------------------------------------------------------------------------------------
// Database files

TEST(ErpArquivo, CreatesOpensAndRefusesToOverwrite) {
    // Removes the directory with its files when the test ends. It is declared before the
    // connections, so they are closed by then.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("erp.db").toStdString();

    erp::createDatabase(path, kSenha);
    {
        // The inner block closes this connection before the second creation is tried. Its
        // destructor takes care of the handle openDatabase returned.
        Conexao c(erp::openDatabase(path));
        // WAL mode is stored in the file, so a connection opened later finds it set.
        EXPECT_EQ(c.texto("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(c.erro("SELECT korav_set_role('KORAV_USER', " + q(kSenha) + ")"), "");
        c.exec("SELECT korav__pkg_korav__set_empresa(1)");
        EXPECT_EQ(c.numero("SELECT count(*) FROM korav_pcp__linha_producao"), 8);
        // A marker row to look for after the refused creation. Its id comes from the sequence, so
        // it cannot clash with the demo's rows.
        c.exec(
            "INSERT INTO korav_pcp__producao_automatica (id_producao_automatica, mensagem_erro) "
            "VALUES (korav_nextval('korav_pcp__sq_producao_automatica'), 'teste')");
    }
    try {
        erp::createDatabase(path, kSenha);
        // Reached only if no exception came, which would mean the file was accepted for creation a
        // second time.
        ADD_FAILURE() << "an existing database was made again";
    } catch (const db::Error& e) {
        // The type alone would not do: db::Error is raised for other failures too, so the reason
        // is looked for in the text.
        EXPECT_NE(std::string(e.what()).find("já existe"), std::string::npos) << e.what();
    }
    {
        Conexao c(erp::openDatabase(path));  // the refused creation left the file as it was
        // The marker row must still be there, once.
        EXPECT_EQ(c.numero("SELECT count(*) FROM korav_pcp__producao_automatica "
                           "WHERE mensagem_erro = 'teste'"),
                  1);
    }
}

// A connection whose routines kept statements really closes: the last connection of a file in
// WAL mode takes its journal away with it.
TEST(ErpArquivo, ClosingReleasesTheRoutinesStatements) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("erp.db").toStdString();
    erp::createDatabase(path, kSenha);
    sqlite3* db = erp::openDatabase(path);
    {
        Conexao c(db);
        // The insert puts data in the write-ahead log, and the lot gives the routine below
        // something to format.
        c.exec(
            "INSERT INTO korav_pcp__lote_separacao (id_lote_separacao, data_lote, "
            "sequencial_produto, sequencia_lote) VALUES (77, 46006, 6, 4)");
        // This call makes the routine keep prepared statements on the connection. With those
        // pending, a plain sqlite3_close would refuse with SQLITE_BUSY and leave the file open.
        // The lot has no box, so the plain format applies.
        EXPECT_EQ(c.texto("SELECT korav_pcp__pkg_lote_separacao__etiqueta_lote(77)"), "251215-004");
        // The log must exist at this point, otherwise its absence after closing would prove
        // nothing.
        EXPECT_TRUE(QFile::exists(QString::fromStdString(path + "-wal")));
    }
    // SQLite removes the log when the last connection closes, so a log still present would mean
    // the connection was not really closed.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path + "-wal")));
}

TEST(ErpArquivo, OpeningFailsForMissingOrForeignFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // SQLite by default creates a file that is not there; openDatabase has to fail instead.
    EXPECT_THROW(erp::openDatabase(dir.filePath("nao-existe.db").toStdString()), db::Error);
    const std::string texto = dir.filePath("texto.db").toStdString();
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the file is opened as a database.
    std::ofstream(texto) << "isto não é um banco de dados";
    EXPECT_THROW(erp::openDatabase(texto), db::Error);
    const std::string vazio = dir.filePath("vazio.db").toStdString();
    sqlite3* db = nullptr;
    sqlite3_open(vazio.c_str(), &db);
    // SQLite may not write a new file until something is stored, so a table is created. The result
    // is a valid database, but one without the ERP's tables.
    sqlite3_exec(db, "CREATE TABLE x(a)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Being a readable SQLite file is not enough; without the ERP's schema it is refused as well.
    EXPECT_THROW(erp::openDatabase(vazio), db::Error);
}

TEST(ErpArquivo, EmptyRolePasswordMakesNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("erp.db").toStdString();
    // The demo's role needs a password, so an empty one is refused with an exception.
    EXPECT_THROW(erp::createDatabase(path, ""), db::Error);
    // The stream is good only if the file can be opened. A refused creation must not leave a file
    // behind, since a later attempt with a proper password would then fail because the path
    // exists.
    EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
