// The ERP on both databases: the embedded file and PostgreSQL (created as korav-sql --odbc --init
// creates it) answer the station's statements, in the ERP's Oracle dialect, alike: the same
// demo data, the same sequences and the same rules in their server routines.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "erp/erp.h"
#include "platform/db/database.h"
#include "platform/db/odbc.h"
#include "platform/db/query.h"
#include "support/pg_suite.h"
#include "support/statement.h"

namespace {

// Both databases are created with this password, which the SET ROLE statements below rely on.
const std::string kSenha = "Senha-De-Teste-7Q2";

using support::Binds;

// Runs each statement on an embedded and a PostgreSQL copy of the ERP and compares the answers as
// text. The server's copy is created once for the suite, the embedded one anew for each test, so a
// change that a test commits on the server is still there for the next one while the file side
// starts afresh.
class ErpNosDoisBancos : public support::PgSuite {
  protected:
    static void SetUpTestSuite() {
        PgSuite::SetUpTestSuite();
        // Without a server there is nothing to create; SetUp finds the tests skipped and stops as
        // well.
        if (!server) return;
        db::Database pg("ERP_PG_INIT");
        pg.setServer({server->connectionString(), server->password()});
        erp::createServerDatabase(pg, kSenha);
        pg.close();
    }
    void SetUp() override {
        PgSuite::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to stop by itself
        // before it uses server.
        if (IsSkipped()) return;
        // The in-memory database lives only as long as this handle. The schema must exist before
        // the demo data is loaded into it.
        sqlite3_open(":memory:", &handle);
        erp::registerRoutines(handle);
        erp::createSchema(handle);
        erp::loadDemoData(handle, kSenha);
        embutido.adopt(handle);
        servidor.setServer({server->connectionString(), server->password()});
    }
    // Called after a skipped SetUp too, when handle is still null. Otherwise embutido lets go of
    // the handle before it is closed.
    void TearDown() override {
        embutido.close();
        servidor.close();
        erp::closeDatabase(handle);
    }

    // Every row, cells joined by "|", rows by "\n"; or the error's message.
    static std::string run(db::Database& on, const std::string& sql, const Binds& binds = {}) {
        // The statement reaches its database through the name, so the two fixtures below need
        // different ones. Nulls and empty results get marks of their own, which makes them visible
        // in a comparison of plain text.
        return support::runStatement(on.name(), sql, binds, [](db::Query& q) {
            std::string out;
            for (; !q.eof(); q.next()) {
                if (!out.empty()) out += "\n";
                for (int c = 0; c < q.fieldCount(); ++c)
                    out += (c ? "|" : "") +
                           (q.field(c).isNull() ? std::string("<null>") : q.field(c).asString());
            }
            return out.empty() ? "<no row>" : out;
        });
    }

    // The statement on both: the same answer, which holds the expected text when one is given.
    void agree(const std::string& sql, const Binds& binds = {}, const std::string& expected = "") {
        const std::string a = run(embutido, sql, binds);
        const std::string b = run(servidor, sql, binds);
        // The embedded answer alone decides which comparison applies. If only the server fails,
        // the texts differ and the equality check reports it.
        const bool failed = a.find("ORA-") != std::string::npos;
        if (failed) {
            // The server adds its own frame around the ERP's error.
            const std::string ora = a.substr(a.find("ORA-"));
            EXPECT_NE(b.find(ora), std::string::npos)
                << sql << "\n  file: " << a << "\n  server: " << b;
        } else {
            EXPECT_EQ(a, b) << sql;
        }
        // Looked for in the embedded answer only, since the checks above already tie the server's
        // answer to it. It is a part of the answer, not the whole: "261215-007" may stand among
        // other cells.
        if (!expected.empty()) {
            EXPECT_NE(a.find(expected), std::string::npos) << sql << "\n  gives: " << a;
        }
    }

    sqlite3* handle = nullptr;
    db::Database embutido{"ERP_Embutido"};
    db::Database servidor{"ERP_Servidor"};
};

// Compares counts, sums, routine results and sequences of the freshly loaded data. The queries
// that list rows sort them, because the answers are compared as one text and the two engines need
// not return unsorted rows in the same order. The last one advances both sequences, so it agrees
// only while they stand at the same number on both sides.
TEST_F(ErpNosDoisBancos, HoldTheSameDemoPlant) {
    for (
        const char* sql : {
            "select count(*) from korav_pcp.pre_etiqueta",
            "select count(*), sum(id_linha_producao) from korav_pcp.linha_producao where ativa = 1",
            "select lp.id_linha_producao, nvl(lp.fornecedor_esteira_automat, '-'), "
            "nvl(lp.host_automatizacao, '-'), nvl(lp.port_automatizacao, 0) "
            "from korav_pcp.linha_producao lp "
            "join korav_pcp.usuario_linha_producao u on u.id_linha_producao = lp.id_linha_producao "
            "where u.usuario = 'OPERADOR' and lp.utiliza_esteira_automatizada = 1 order by 1",
            "select codigo_produto, peso_liquido, korav_ven.peso_bruto_produto(sequencial_produto, "
            "null, 2, 1, 0.2) from korav_ven.produto order by sequencial_produto",
            "select id_tabela_pcp, korav_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp("
            "id_tabela_pcp), korav_pcp.pkg_historico_horas_tabela_pcp.situacao_historico("
            "id_tabela_pcp), korav_pcp.pkg_linha_producao.visualizaOpTurno(id_tabela_pcp, "
            "id_linha_producao, 'C') from korav_pcp.tabela_pcp order by 1",
            "select count(*), count(distinct id_layout_exp) from korav_ven.layout_exp",
            "select korav_pcp.sq_numero_caixa.nextval, korav_pcp.sq_lote_entrada.nextval from dual",
        })
        agree(sql);
}

// Later statements build on earlier ones: lots 900 and 901 are inserted before their labels are
// asked for, and the box joins lot 901 before that label is read.
TEST_F(ErpNosDoisBancos, ServerRoutinesFollowTheSameRules) {
    agree("select korav.pkg_erro.mensagem_erro('ORA-20001: Empresa 9 não cadastrada.') from dual",
          {}, "Empresa 9 não cadastrada.");
    agree(
        "select korav.pkg_erro.mensagem_erro('ORA-00001: unique constraint "
        "(KORAV_PCP.PK_CAIXA) violated') from dual",
        {}, "Registro já cadastrado");
    agree("select korav.pkg_erro.mensagem_erro('ORA-01476: divisor is equal to zero') from dual",
          {}, "Divisão por zero.");
    agree("select korav.pkg_erro.mensagem_erro(:t) from dual", {{"t", "algo diferente"}},
          "algo diferente");
    // An unknown product gives a null, not an error; the unknown id in the next statement does the
    // same.
    agree("select korav_ven.peso_bruto_produto(9999, 1, 1, 1, 0) from dual", {}, "<null>");
    agree("select korav_pcp.pkg_linha_producao.visualizaOpTurno(999999, 1, 'I') from dual", {},
          "<null>");
    agree(
        "insert into korav_pcp.lote_separacao (id_lote_separacao, data_lote, sequencia_lote) "
        "values (900, to_date('15/12/2026', 'DD/MM/YYYY'), 7)");
    // The label is the lot's date as year, month and day, then its sequence in three digits:
    // 15/12/2026 with sequence 7 gives 261215-007.
    agree("select korav_pcp.pkg_lote_separacao.etiqueta_lote(900) from dual", {}, "261215-007");
    // The same lot is labelled once for each destination, sorted so that the rows line up.
    agree(
        "select da.id_destino_abate, korav_pcp.pkg_lote_separacao.etiqueta_lote(900, "
        "da.id_destino_abate) from korav_pec.destino_abate da order by 1");
    // Without a destination: that of the sales order of the lot's first box.
    agree(
        "insert into korav_pcp.lote_separacao (id_lote_separacao, data_lote, sequencia_lote, "
        "sequencial_produto) select 901, to_date('15/12/2026', 'DD/MM/YYYY'), 3, "
        "sequencial_produto from korav_pcp.pre_etiqueta where id_pre_etiqueta = 80001");
    // Makes pre-label 80001 the only one this test puts in lot 901, so there is a box to lead to a
    // sales order.
    agree(
        "update korav_pcp.pre_etiqueta set id_lote_separacao = 901 where id_pre_etiqueta = 80001");
    // No text is expected here: the test asks only that both databases derive the same label.
    agree("select korav_pcp.pkg_lote_separacao.etiqueta_lote(901) from dual");
    // An item that does not exist and, in the next statement, a blank port for item 1 must fail
    // with different error numbers.
    agree(
        "BEGIN korav_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(999999, 'COM3'); "
        "END;",
        {}, "ORA-20101");
    agree("BEGIN korav_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(:i, :p); END;",
          {{"i", 1}, {"p", " "}}, "ORA-20102");
    agree("BEGIN korav_ven.pkg_layout_exp.setar_data_utilizacao(:l); END;", {{"l", 1}});
    // Counts what the call above has just stamped; trunc drops the time of day, so the comparison
    // is by date.
    agree("select count(*) from korav_ven.layout_exp where data_utilizacao = trunc(sysdate)");
}

// Each database object keeps its connection through the test, so what one statement sets in the
// session is there for the next. The order of the calls is therefore part of the test.
TEST_F(ErpNosDoisBancos, SessionStateIsPerSession) {
    agree("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(:empresa); END;", {{"empresa", 9}},
          "ORA-20001: Empresa 9 não cadastrada.");
    // The refused company 9 comes first, so the 1 read back next can only come from this call.
    agree("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(:empresa); END;", {{"empresa", 1}});
    agree("select korav.pkg_korav.get_empresa from dual", {}, "1");
    agree("SET ROLE KORAV_USER IDENTIFIED BY \"" + kSenha + "\"");
    // A wrong password and an unknown role are told apart by their error numbers, and the role in
    // the second case is given the right password.
    agree("SET ROLE KORAV_USER IDENTIFIED BY \"Errada\"", {}, "ORA-01979");
    agree("SET ROLE KORAV_ADMIN IDENTIFIED BY \"" + kSenha + "\"", {}, "ORA-01919");

    const std::string pkg = "korav_fis.pkg_inconsistencia_contabil.";
    // Run first with nothing added, to compare with the same call after an entry has been made.
    agree("BEGIN " + pkg + "verifica_inconsistencia; END;");
    agree("BEGIN " + pkg +
          "adiciona_inconsistencia(NULL, 17, 'PRD', 'LE-17', 'Conta não parametrizada'); END;");
    // With the entry from the previous block pending, the answer now has to mention CTB_ONLINE.
    // That only works if the package keeps its list between statements.
    agree("BEGIN " + pkg + "verifica_inconsistencia; END;", {}, "CTB_ONLINE");
    // Saved twice in one block, so the rows read next show whether both databases treat a repeated
    // save alike.
    agree("BEGIN " + pkg + "grava_inconsistencia; " + pkg + "grava_inconsistencia; END;");
    agree(
        "select codigo_empresa, chave, especie, documento from "
        "korav_fis.inconsistencia_contabilizacao");
    // Empties the package's list and the table, so the last two statements check a clean start and
    // nothing is left on the server, which outlives this test.
    agree("BEGIN " + pkg +
          "zera_inconsistencia; DELETE KORAV_FIS.INCONSISTENCIA_CONTABILIZACAO; "
          "END;");
    agree("BEGIN " + pkg + "verifica_inconsistencia; END;");
    agree("select count(*) from korav_fis.inconsistencia_contabilizacao", {}, "0");
}

}  // namespace

namespace {

// The station cuts long texts to their column's size, which both databases declare alike (a
// varchar longer than the ODBC driver's 255 included).
TEST_F(ErpNosDoisBancos, DeclareTheSameTextSizes) {
    for (const auto& [table, column] : {std::pair{"KORAV_PCP.PRODUCAO_AUTOMATICA", "STRING_PLC"},
                                        std::pair{"KORAV_PCP.PRODUCAO_AUTOMATICA", "MENSAGEM_ERRO"},
                                        std::pair{"korav_pcp.lote_entrada", "numero_caixa"}}) {
        // Equality alone would also hold if both sides gave 0 for a column they do not find, so
        // the embedded size must be positive first.
        EXPECT_GT(embutido.columnLength(table, column), 0) << table << "." << column;
        EXPECT_EQ(servidor.columnLength(table, column), embutido.columnLength(table, column))
            << table << "." << column;
    }
    // A CLOB has no size to cut to.
    EXPECT_EQ(embutido.columnLength("KORAV_VEN.LAYOUT_EXP", "SQL"), 0);
    EXPECT_EQ(servidor.columnLength("KORAV_VEN.LAYOUT_EXP", "SQL"), 0);
}

}  // namespace
