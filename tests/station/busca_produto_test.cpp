// The order lookup of the reading thread against the demo plant in memory: a real window
// (offscreen) on the Aplipack line, a thread created but never started, and the lookup called
// directly with the box's line, product and pieces set by hand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <cmath>
#include <memory>

#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "platform/ui/messagebox.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"
#include "thread_na_janela.h"

namespace {

constexpr const char* kAplipack = "LINHA 02 - ESTEIRA APLIPACK";

// Each test on the embedded file and on the ERP on PostgreSQL.
class BuscaProdutoTest : public ThreadNaJanela, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "servidor" && !noServidor())
            GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
        abre(kAplipack);
    }
    // Cases that move the engine's clock or write its day counts run on the file only.
    bool soNoArquivo() const { return servidor; }
    // The server's clock at this time of the demo's day (a second or two late at most).
    void relogio(int hora, int minuto, int segundo) {
        const double alvo = hoje + db::encodeTime(hora, minuto, segundo);
        db::dialect::setClockOffset(handle, alvo - db::nowLocal());
    }
    // A box of the line as the cycle leaves it before the lookup.
    void caixa(int linha, const std::string& produto, const std::string& pecas,
               const std::string& operacao = "D", const std::string& origem = "P") {
        thread->ZeraVariaveisThread();
        thread->vLinhaProducao = linha;
        thread->FCodigoProduto = produto;
        thread->FPecas = pecas;
        thread->Operacao = thread->v_origem = operacao;
        thread->Origem = origem;
    }
    // Another order of the Aplipack line for the contra-filé, item id*10+1.
    void novaOrdem(int id, int prioridade, const std::string& programacao,
                   const std::string& historico) {
        const std::string s = std::to_string(id);
        exec(
            "insert into korav_pcp__tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, "
            "situacao, prioridade, data_programacao, operacao, origem, tara_ordem) values (" +
            s + ", 1, 2, 'A', " + std::to_string(prioridade) + ", " + programacao +
            ", 'P', 'P', 0)");
        exec(
            "insert into korav_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, "
            "sequencial_produto, situacao, prioridade_producao, quantidade_produzir, "
            "tipo_unidade_medida, id_processo, id_idioma) values (" +
            s + "1, " + s + ", 2, 'A', 1, 100, 'U', 10, 14)");
        if (!historico.empty())
            exec(
                "insert into korav_pcp__historico_horas_tabela_pcp (id_historico_horas, "
                "id_tabela_pcp, situacao, data_inicio) values (" +
                s + ", " + s + ", '" + historico + "', " + db::formatFloat(hoje) + ")");
    }
};

INSTANTIATE_TEST_SUITE_P(Bancos, BuscaProdutoTest, ::testing::Values("arquivo", "servidor"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(BuscaProdutoTest, ThreadCopiesEveryTemplate) {
    const std::pair<const db::Query*, const db::Query*> pares[] = {
        {&thread->Q_DetalhesProduto, &janela->Q_DetalhesProduto},
        {&thread->Q_OrdemProducao, &janela->Q_OrdemProducao},
        {&thread->Q_Prioridade_OP, &janela->Q_Prioridade_OP},
        {&thread->Q_OrdemProducaoDefault, &janela->Q_OrdemProducaoDefault},
        {&thread->Q_Tara, &janela->Q_Tara},
        {&thread->Q_ValidarEtiqueta, &janela->Q_ValidarEtiqueta},
        {&thread->Q_DestinoOP, &janela->Q_DestinoOP},
        {&thread->Q_InsereLoteEntrada, &janela->Q_InsereLoteEntrada},
        {&thread->Q_InsereProducao_Automatica, &janela->Q_InsereProducao_Automatica},
        {&thread->Q_LinhaProducao, &janela->Q_LinhaProducao},
        {&thread->Q_Layout_Ordem, &janela->Q_Layout_Ordem},
        {&thread->Q_LoteSeparacao, &janela->Q_LoteSeparacao},
        {&thread->Q_BuscaOPAtiva, &janela->Q_BuscaOPAtiva},
    };
    for (const auto& [copia, modelo] : pares) {
        EXPECT_EQ(copia->sqlLines(), modelo->sqlLines());
        EXPECT_EQ(copia->databaseName(), modelo->databaseName());
    }
    caixa(2, "100205", "06");
    thread->BuscaProduto("100205");
    thread->LiberaComponentesThread();
    EXPECT_FALSE(thread->Q_DetalhesProduto.active());
    EXPECT_EQ(thread->Q_DetalhesProduto.sqlLines(), janela->Q_DetalhesProduto.sqlLines());
}

// Boxes weighed before the start of the day belong to the previous day: the production day
// picks the orders scheduled for it and dates the box.
TEST_P(BuscaProdutoTest, ProductionDayFollowsTheStartOfTheDay) {
    if (soNoArquivo()) GTEST_SKIP() << "the engine's clock or its day counts";
    novaOrdem(2002, 1, db::formatFloat(hoje - 1), "A");
    struct Caso {
        const char* inicioDia;
        int hora, minuto, segundo;
        double dia;
        const char* ordem;
    } casos[] = {
        {"'06:00'", 5, 30, 30, hoje - 1, "2002"}, {"'06:00'", 6, 0, 2, hoje, "1002"},
        {"NULL", 5, 30, 30, hoje, "1002"},        {"'6:00'", 5, 59, 30, hoje - 1, "2002"},
        {"'10:00'", 9, 30, 0, hoje - 1, "2002"},  // by the time, not as texts ("9:30" > "10:00")
        {"'25:00'", 5, 30, 30, hoje, "1002"},     // no time of day: the calendar's
        {"'06:60'", 5, 30, 30, hoje, "1002"},     {"'   '", 5, 30, 30, hoje, "1002"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.inicioDia) + " " + std::to_string(c.hora) + ":" +
                     std::to_string(c.minuto));
        exec(std::string("update korav_pcp__parametros set hora_inicio_dia = ") + c.inicioDia);
        relogio(c.hora, c.minuto, c.segundo);
        thread->ZeraVariaveisThread();  // each case a box of its own
        EXPECT_EQ(thread->DiaProducao(), c.dia);
        // The box's day and time are one reading of the server's clock, whatever it says later.
        const double hora = thread->HoraServidorCaixa();
        relogio(c.hora + 1, c.minuto, c.segundo);
        EXPECT_EQ(thread->DiaProducao(), c.dia);
        EXPECT_EQ(thread->HoraServidorCaixa(), hora);
        relogio(c.hora, c.minuto, c.segundo);
        caixa(2, "100205", "06");
        thread->BuscaProduto("100205");
        EXPECT_EQ(thread->vERRO, "");
        EXPECT_EQ(thread->numero_op, c.ordem);
        EXPECT_EQ(thread->data_producao.toDate(), c.dia);
        EXPECT_EQ(thread->p_data, c.dia);
        EXPECT_EQ(thread->data_impressa.toDate(), c.dia);
        EXPECT_DOUBLE_EQ(thread->tipo_movimento, 101);
    }
}

TEST_P(BuscaProdutoTest, LimitsFromTheProductOrItsGrossWeight) {
    struct Caso {
        int linha;
        const char* produto;
        double pesoMaximo, pesoMinimo, pecaMinima, pecaMaxima;
    } casos[] = {
        {2, "100205", 34, 14, 4, 10},  // no limits: 170% and 70% of the 20 kg gross weight
        {1, "100101", 22, 12, 8, 14},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.produto);
        caixa(c.linha, c.produto, "06");
        thread->BuscaProduto(c.produto);
        ASSERT_EQ(thread->vERRO, "");
        EXPECT_DOUBLE_EQ(thread->peso_maximo, c.pesoMaximo);
        EXPECT_DOUBLE_EQ(thread->peso_minimo, c.pesoMinimo);
        EXPECT_EQ(thread->peca_minima, c.pecaMinima);
        EXPECT_EQ(thread->peca_maxima, c.pecaMaxima);
    }
    // The item's process, language, lot parameter and product key come along.
    EXPECT_EQ(thread->vIdProcesso, 10);
    EXPECT_EQ(thread->idioma_padrao, 14);
    EXPECT_EQ(thread->FSequencialProduto, "1");
    EXPECT_EQ(thread->parametro_lote.toDouble(), 1);
    EXPECT_EQ(thread->numero_lote, "12");
    EXPECT_EQ(thread->sexo, "M");
}

// Key list 9 follows the default list (the company's default order first), but the order
// booked is the most urgent one of the candidates.
TEST_P(BuscaProdutoTest, ChosenOrderIsTheMostUrgentCandidate) {
    if (soNoArquivo()) GTEST_SKIP() << "the engine's clock or its day counts";
    novaOrdem(2010, 5, "NULL", "S");
    exec("update korav_pcp__parametros set id_tabela_pcp = 2010");
    for (int selecionar : {0, 1}) {
        SCOPED_TRACE(selecionar);
        exec("update korav_pcp__linha_producao set permite_selecionar_op = " +
             std::to_string(selecionar) + " where id_linha_producao = 2");
        caixa(2, "100205", "06");
        thread->BuscaProduto("100205");
        EXPECT_EQ(thread->vERRO, "");
        EXPECT_EQ(numero("select numero from korav.clausula_in where chave = 9 order by rowid"),
                  2010);
        EXPECT_EQ(thread->numero_op, "1002");
        EXPECT_EQ(thread->generica, 1) << "from the first row of the default list";
        db::Query& ops = thread->Q_OrdemProducao;
        ASSERT_EQ(ops.recordCount(), 2);
        ops.last();
        EXPECT_EQ(ops.fieldByName("ID_TABELA_PCP").asFloat(), 2010);
        // Only the line that lets the operator pick the order offers the other order's item.
        EXPECT_EQ(ops.fieldByName("ID_ITEM_TABELA_PCP").asFloat(), selecionar ? 20101 : 0);
        ops.first();
        EXPECT_EQ(ops.fieldByName("ID_ITEM_TABELA_PCP").asFloat(), 10021);
        EXPECT_EQ(ops.fieldByName("codigo_almoxarifado").asFloat(), 10);
    }
}

// A line of process type "I" ignores the default and scheduled orders: the priority list of
// started orders decides.
TEST_P(BuscaProdutoTest, TypeILineUsesOnlyThePriorityList) {
    // Order 1004 (scheduled today) is stopped, so only the generic 1006, in set-up, is started.
    exec(
        "update korav_pcp__historico_horas_tabela_pcp set situacao = 'P' where id_tabela_pcp = "
        "1004");
    struct Caso {
        const char* operacao;
        const char* ordem;
        double generica;
    } casos[] = {{"D", "1004", 0}, {"I", "1006", 1}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.operacao);
        caixa(4, "300501", "10", c.operacao, "I");
        thread->BuscaProduto("300501");
        EXPECT_EQ(thread->vERRO, "");
        EXPECT_EQ(thread->numero_op, c.ordem);
        EXPECT_EQ(thread->generica, c.generica);
    }
}

TEST_P(BuscaProdutoTest, TareWithPackagingOrderTareAndCarcassHooks) {
    exec("update korav_pcp__tabela_pcp set tara_ordem = 1.2 where id_tabela_pcp = 1001");
    exec(
        "update korav_ven__produto set tipo_classificacao = 'CCO', tara_carretilha = 0, "
        "utiliza_gancheira = 1, tara_gancheira = 0.5 where codigo_produto = 300501");
    struct Caso {
        int linha;
        const char* produto;
        const char* pecas;
        const char* operacao;
        const char* origem;
        double tara, externa, taraEmbalagem, agregado, taraAgregada, plastica;
    } casos[] = {
        // Bagged box weighed before the carton closes: only the 0.05 kg bag comes off.
        {3, "200310", "04", "D", "P", 0.05, 0.6, 0, 0.05, 0.6, 1},
        // Carton 0.85 kg plus 10 g of film per piece.
        {2, "100205", "06", "D", "P", 0.91, 0.85, 0.06, 0, 0, 0},
        // Without pieces the previous box's count stays.
        {2, "100205", "", "D", "P", 0.91, 0.85, 0.06, 0, 0, 0},
        {2, "100205", "0", "D", "P", 0.91, 0.85, 0.06, 0, 0, 0},
        // The order's tare replaces the carton.
        {1, "100101", "10", "D", "P", 1.2, 1.2, 0.95, 0, 0, 0},
        // A carcass on a trolley (the company's 0.35 kg) and a hook (the product's 0.5 kg).
        {4, "300501", "10", "I", "I", 0.95 + 0.35 + 0.5, 0.85, 0.1, 0, 0, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.produto) + " pieces '" + c.pecas + "'");
        caixa(c.linha, c.produto, c.pecas, c.operacao, c.origem);
        thread->BuscaProduto(c.produto);
        ASSERT_EQ(thread->vERRO, "");
        EXPECT_NEAR(thread->p_tara, c.tara, 1e-9);
        EXPECT_NEAR(thread->peso_embalagem_externa, c.externa, 1e-9);
        EXPECT_NEAR(thread->tara_embalagem, c.taraEmbalagem, 1e-9);
        EXPECT_NEAR(thread->peso_embalagem_agregado, c.agregado, 1e-9);
        EXPECT_NEAR(thread->taraAgregada, c.taraAgregada, 1e-9);
        EXPECT_EQ(thread->vUtilizaEmbalagemPlastica, c.plastica);
    }
    EXPECT_NEAR(thread->p_pesoCarretilha, 0.35, 1e-9);
    EXPECT_NEAR(thread->p_pesoGancheira, 0.5, 1e-9);
}

TEST_P(BuscaProdutoTest, ExpiryFromTheItemOrTheDays) {
    if (soNoArquivo()) GTEST_SKIP() << "the engine's clock or its day counts";
    relogio(10, 0, 0);
    struct Caso {
        const char* calculaSobre;
        const char* etiqueta;  // item's label date, days from today
        const char* diasItem;
        const char* diasProduto;
        const char* origemOrdem;
        double validade;  // days from today; NAN = no expiry
        double impressa;
    } casos[] = {
        {"'E'", "-1", "NULL", "30", "'P'", 29, -1},  {"NULL", "-1", "10", "30", "'P'", 9, -1},
        {"'A'", "-1", "NULL", "30", "'P'", 28, -1},  // slaughtered two days ago
        {"'E'", "NULL", "NULL", "30", "'P'", 30, 0}, {"'E'", "NULL", "NULL", "NULL", "'P'", NAN, 0},
        {"'E'", "-1", "NULL", "30", "'T'", 30, -1},  // transfers count from the production day
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.calculaSobre) + " " + c.etiqueta + " " + c.diasItem + " " +
                     c.diasProduto + " " + c.origemOrdem);
        exec(std::string("update korav_ven__produto set calcula_validade_sobre = ") +
             c.calculaSobre + ", dias_validade = " + c.diasProduto +
             " where codigo_produto = 100205");
        exec(std::string("update korav_pcp__item_tabela_pcp set data_etiqueta = ") +
             (std::string(c.etiqueta) == "NULL" ? "NULL"
                                                : db::formatFloat(hoje) + " + " + c.etiqueta) +
             ", dias_validade = " + c.diasItem + " where id_item_tabela_pcp = 10021");
        exec(std::string("update korav_pcp__tabela_pcp set origem = ") + c.origemOrdem +
             " where id_tabela_pcp = 1002");
        const std::string origem = std::string(c.origemOrdem) == "'T'" ? "T" : "P";
        caixa(2, "100205", "06", origem == "T" ? "T" : "D", origem);
        thread->BuscaProduto("100205");
        ASSERT_EQ(thread->vERRO, "");
        if (std::isnan(c.validade))
            EXPECT_TRUE(thread->data_Validade.isNullOrEmpty());
        else if (thread->data_Validade.isNullOrEmpty())
            ADD_FAILURE() << "no expiry";
        else
            EXPECT_EQ(thread->data_Validade.toDate(), hoje + c.validade);
        EXPECT_EQ(thread->data_impressa.toDate(), hoje + c.impressa);
        EXPECT_EQ(thread->data_abate.toDate(), hoje - 2);
    }
    // Without a slaughter date the box is slaughtered now.
    exec("update korav_pcp__tabela_pcp set origem = 'P' where id_tabela_pcp = 1002");
    exec(
        "update korav_pcp__item_tabela_pcp set data_abate = NULL where id_item_tabela_pcp = 10021");
    caixa(2, "100205", "06");
    thread->BuscaProduto("100205");
    EXPECT_NEAR(thread->data_abate.toDate(), hoje + 10.0 / 24, 5.0 / 86400);
}

TEST_P(BuscaProdutoTest, BoxesWithoutOrderOrOnAConcludedItem) {
    // The picanha's order is on line 1, not on the Aplipack line.
    caixa(2, "100101", "10");
    thread->BuscaProduto("100101");
    EXPECT_EQ(thread->vERRO, erros::ERROR_0006);
    EXPECT_EQ(thread->numero_op, "");

    // A reprocessing line looks nothing up: its first box has no order.
    caixa(2, "100205", "06", "RE");
    thread->BuscaProduto("100205");
    EXPECT_EQ(thread->vERRO, erros::ERROR_0006);

    // Its next box books on the previous box's list, whose item has been concluded since.
    caixa(2, "100205", "06");
    thread->BuscaProduto("100205");
    ASSERT_EQ(thread->vERRO, "");
    exec("update korav_pcp__item_tabela_pcp set situacao = 'C' where id_item_tabela_pcp = 10021");
    caixa(2, "100205", "06", "RE");
    thread->BuscaProduto("100205");
    EXPECT_EQ(thread->vERRO, erros::ERROR_0016);

    // Code 0 is no product at all: nothing is looked up.
    caixa(2, "0", "06");
    thread->BuscaProduto("0");
    EXPECT_EQ(thread->vERRO, "");
    EXPECT_EQ(thread->numero_op, "");
}

// The item is concluded once the boxes booked (or their kilograms) reach its planned quantity.
TEST_P(BuscaProdutoTest, ItemConcludedWhenThePlannedQuantityIsReached) {
    // Ten boxes of about 19.6 kg are booked on item 10021; a reprinted box does not count.
    exec(
        "insert into korav_pcp__lote_entrada (id_lote_entrada, peso, producao, id_item_tabela_pcp) "
        "values (900, 50, 0, 10021)");
    struct Caso {
        const char* planejado;
        const char* unidade;
        const char* situacao;
    } casos[] = {
        {"NULL", "'U'", "C"}, {"11", "'U'", "A"},  {"10", "'U'", "C"},
        {"197", "'P'", "A"},  {"150", "'P'", "C"}, {"11", "NULL", "A"},  // no unit: boxes
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.planejado) + " " + c.unidade);
        exec(std::string("update korav_pcp__item_tabela_pcp set situacao = 'A', "
                         "quantidade_produzir = ") +
             c.planejado + ", tipo_unidade_medida = " + c.unidade +
             " where id_item_tabela_pcp = 10021");
        caixa(2, "100205", "06");
        thread->BuscaProduto("100205");
        ASSERT_EQ(thread->vERRO, "");
        thread->VerificaQuantidadeProduzida();
        EXPECT_EQ(texto("select situacao from korav_pcp.item_tabela_pcp where "
                        "id_item_tabela_pcp = 10021"),
                  c.situacao);
    }
    EXPECT_EQ(
        texto("select situacao from korav_pcp.item_tabela_pcp where id_item_tabela_pcp = 10011"),
        "A");
}

TEST_P(BuscaProdutoTest, PieceControlOfTheDestination) {
    struct Caso {
        int controlePeca;      // domestic market destination
        int desativarNaLinha;  // Aplipack line
        const char* operacao;  // of order 1002
        bool destinoQuebrado;
        bool esperado;
    } casos[] = {
        {1, 0, "P", false, true},  {0, 0, "P", false, false}, {1, 1, "P", false, false},
        {1, 0, "I", false, false}, {1, 0, "P", true, false},  // a failing lookup only leaves the
                                                              // box without piece control
    };
    const std::string textoDestino = thread->Q_DestinoControlePeca.sqlText();
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.controlePeca) + std::to_string(c.desativarNaLinha) +
                     c.operacao + std::to_string(c.destinoQuebrado));
        exec("update korav_pec__destino_abate set utiliza_controle_peca = " +
             std::to_string(c.controlePeca) + " where id_destino_abate = 1");
        exec("update korav_pcp__linha_producao set desativar_controle_pc_produz = " +
             std::to_string(c.desativarNaLinha) + " where id_linha_producao = 2");
        exec(std::string("update korav_pcp__tabela_pcp set operacao = '") + c.operacao +
             "' where id_tabela_pcp = 1002");
        thread->Q_LinhaProducao.close();
        thread->Q_LinhaProducao.param("id_linha_producao").setAsFloat(2);
        thread->Q_LinhaProducao.open();
        thread->Q_DestinoControlePeca.setSql(c.destinoQuebrado ? "select x from korav_pec.nada"
                                                               : textoDestino);
        caixa(2, "100205", "06");
        thread->utilizaControlePC = !c.esperado;
        thread->BuscaProduto("100205");
        EXPECT_EQ(thread->vERRO, "");
        EXPECT_EQ(thread->utilizaControlePC, c.esperado);
    }
}

// The export item's sales order names its destination.
TEST_P(BuscaProdutoTest, SalesOrderDestinationDecidesPieceControl) {
    exec(
        "update korav_pec__destino_abate set utiliza_controle_peca = 1 where id_destino_abate = 2");
    caixa(3, "100150", "10");
    thread->BuscaProduto("100150");
    ASSERT_EQ(thread->vERRO, "");
    EXPECT_EQ(thread->numero_op, "1003");
    EXPECT_TRUE(thread->utilizaControlePC);
    EXPECT_EQ(thread->Q_DestinoControlePeca.fieldByName("ID_DESTINO_ABATE").asFloat(), 2);

    thread->Q_ValidarEtiqueta.param("CODIGO_PRODUTO").setAsString("100150");
    thread->Q_ValidarEtiqueta.param("ID_ITEM_TABELA_PCP").setAsFloat(10033);
    exec("insert into korav_pcp__saldo_peca_materia_prima values (10033, 100150, 40, 12)");
    thread->Q_ValidarEtiqueta.open();
    EXPECT_EQ(thread->Q_ValidarEtiqueta.fieldByName("QUANTIDADE_PC_RESTANTE").asFloat(), 12);
}

}  // namespace
