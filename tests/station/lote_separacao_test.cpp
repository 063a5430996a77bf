// The export lot separation of the reading thread against the demo plant in memory: a real window
// (offscreen) on the export line 08, a thread created but never started, the box looked up with
// the order lookup and the step called directly. The line's destination (3) is changed per case.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "frame/funcoes.h"
#include "platform/db/dialect.h"
#include "platform/db/odbc.h"
#include "platform/db/query.h"
#include "platform/ui/messagebox.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"
#include "thread_na_janela.h"

namespace {

constexpr const char* kExportacao = "LINHA 08 - EXPORTAÇÃO JAPÃO (TORFRESMA)";

// A number as SQL text (a point for decimals, whatever the library's number format).
std::string n(double v) {
    char b[32];
    return std::string(b, std::to_chars(b, b + sizeof b, v).ptr);
}

struct Destino {
    int coleta = 1, primeira = 0, ultima = 0, aleatoria = 0, qtde = 0;
    const char* limite = "50";
    const char* tempo = "30.0 / 1440";
    int porOp = 0;
};

class LoteSeparacaoTest : public ThreadNaJanela {
  protected:
    void SetUp() override {
        abreExportacao();
        // The server's clock at noon, so pauses of a few hours stay within the day.
        db::dialect::setClockOffset(handle, hoje + 0.5 - db::nowLocal());
    }
    void abreExportacao() {
        exec(
            "update korav_pcp__linha_producao set port_automatizacao = 0 where id_linha_producao = "
            "8");
        abre(kExportacao);
    }
    void destino(const Destino& d) {
        exec("update korav_pec__destino_abate set utiliza_coleta_lote = " +
             std::to_string(d.coleta) +
             ", coleta_primeira_caixa_lote = " + std::to_string(d.primeira) +
             ", coleta_ultima_caixa_lote = " + std::to_string(d.ultima) +
             ", coleta_aleatoria_caixa_lote = " + std::to_string(d.aleatoria) +
             ", qtde_caixa_coleta_lote = " + std::to_string(d.qtde) +
             ", qtde_maxima_kg_lote = " + d.limite + ", tempo_parada_lote = " + d.tempo +
             ", controle_lote_por_op = " + std::to_string(d.porOp) + " where id_destino_abate = 3");
    }
    // A lot of the export product today with boxes of the given net weights, the last one put in
    // `minutosAtras` minutes ago; the first `amostras` boxes are automatic samples. Pre-labels
    // from 80101 up.
    void lote(int id, int sequencia, double limite, int totalAmostras,
              const std::vector<double>& pesos, int amostras = 0, double minutosAtras = 1,
              const char* situacao = "A", int ordem = 1007) {
        double soma = 0;
        for (double p : pesos) soma += p;
        exec("insert into korav_pcp__lote_separacao values (" + std::to_string(id) + ", 1, " +
             n(hoje) + ", 8, " + std::to_string(sequencia) + ", " + n(limite) + ", " + n(soma) +
             ", " + std::to_string(totalAmostras) + ", '" + situacao + "')");
        for (size_t i = 0; i < pesos.size(); ++i) {
            const bool amostra = int(i) < amostras;
            exec("update korav_pcp__pre_etiqueta set id_lote_separacao = " + std::to_string(id) +
                 ", sequencia_etiqueta = " + std::to_string(i + 1) + ", peso_liquido = " +
                 n(pesos[i]) + ", id_tabela_pcp = " + std::to_string(ordem) + ", amostra = '" +
                 (amostra ? "S" : "N") + "', amostra_automatica = " + (amostra ? "1" : "0") +
                 ", data_criacao = korav_sysdate() - " + n(minutosAtras / 1440) +
                 " where id_pre_etiqueta = " + std::to_string(proximaPreEtiqueta++));
        }
    }
    // One box of the export product as the cycle leaves it before step 17; returns its vERRO.
    std::string caixa(int preEtiqueta, double peso) {
        thread->ZeraVariaveisThread();
        thread->vLinhaProducao = 8;
        thread->vEmpresa = 1;
        thread->FCodigoProduto = "100160";
        thread->FNumeroCaixa = "00000" + std::to_string(preEtiqueta);
        thread->FPecas = "06";
        thread->Operacao = thread->v_origem = "D";
        thread->Origem = "P";
        thread->BuscaProduto("100160");
        EXPECT_EQ(thread->vERRO, "");
        thread->Peso_Gravar = peso;
        thread->ProcessaLoteSeparacao();
        return thread->vERRO;
    }
    double doPreEtiqueta(int id, const std::string& coluna) {
        return numero("select " + coluna +
                      " from korav_pcp.pre_etiqueta where id_pre_etiqueta = " + std::to_string(id));
    }
    double doLote(double id, const std::string& coluna) {
        return numero("select " + coluna +
                      " from korav_pcp.lote_separacao where id_lote_separacao = " + n(id));
    }
    // Every lot's weight is the sum of its pre-labels, and its positions run 1..n.
    void lotesConsistentes() {
        db::Query q("Data_Base");
        q.setSql(
            "select l.id_lote_separacao, l.peso_produzido, nvl(sum(pe.peso_liquido), 0) soma, "
            "count(pe.id_pre_etiqueta) caixas, nvl(max(pe.sequencia_etiqueta), 0) ultima, "
            "count(distinct pe.sequencia_etiqueta) distintas "
            "from korav_pcp.lote_separacao l left join korav_pcp.pre_etiqueta pe "
            "on pe.id_lote_separacao = l.id_lote_separacao group by l.id_lote_separacao, "
            "l.peso_produzido");
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            SCOPED_TRACE("lot " + q.fieldByName("id_lote_separacao").asString());
            EXPECT_NEAR(q.fieldByName("peso_produzido").asFloat(), q.fieldByName("soma").asFloat(),
                        1e-6);
            EXPECT_EQ(q.fieldByName("ultima").asFloat(), q.fieldByName("caixas").asFloat());
            EXPECT_EQ(q.fieldByName("distintas").asFloat(), q.fieldByName("caixas").asFloat());
        }
    }

    int proximaPreEtiqueta = 80101;
};

// The day's first box of the product opens the next lot number of the date (lots of every
// product count) at position 1, and the pre-label carries the box.
TEST_F(LoteSeparacaoTest, FirstBoxOfTheDayOpensTheNextLotNumberAtPositionOne) {
    struct Caso {
        int primeira;
        std::string erro;
    } casos[] = {{1, erros::ERROR_0020}, {0, ""}};
    int preEtiqueta = 80001;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.primeira);
        exec("delete from korav_pcp__lote_separacao");
        exec("update korav_pcp__pre_etiqueta set id_lote_separacao = null");
        // Lot 4 of the day already exists for another product.
        exec("insert into korav_pcp__lote_separacao values (900, 1, " + n(hoje) +
             ", 6, 4, 200, 0, 3, 'A')");
        destino({.coleta = 1, .primeira = c.primeira, .aleatoria = 1, .qtde = 1});
        EXPECT_EQ(caixa(preEtiqueta, 14.25), c.erro);
        const double id = doPreEtiqueta(preEtiqueta, "id_lote_separacao");
        ASSERT_GT(id, 0);
        ASSERT_NE(id, 900);
        EXPECT_EQ(doLote(id, "sequencia_lote"), 5);
        EXPECT_EQ(doLote(id, "sequencial_produto"), 8);
        EXPECT_EQ(doLote(id, "codigo_empresa"), 1);
        EXPECT_EQ(doLote(id, "peso_limite_lote"), 50);
        EXPECT_NEAR(doLote(id, "peso_produzido"), 14.25, 1e-9);
        EXPECT_EQ(doLote(id, "total_amostras"), c.primeira + 1);
        EXPECT_EQ(texto("select situacao from korav_pcp.lote_separacao where id_lote_separacao = " +
                        n(id)),
                  "A");
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "sequencia_etiqueta"), 1);
        EXPECT_NEAR(doPreEtiqueta(preEtiqueta, "peso_liquido"), 14.25, 1e-9);
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "pecas"), 6);
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "id_tabela_pcp"), 1007);
        EXPECT_NEAR(doPreEtiqueta(preEtiqueta, "tara"), thread->p_tara, 1e-9);
        EXPECT_EQ(texto("select amostra from korav_pcp.pre_etiqueta where id_pre_etiqueta = " +
                        std::to_string(preEtiqueta)),
                  c.primeira ? "S" : "N");
        EXPECT_EQ(texto("select user_separacao_amostra from korav_pcp.pre_etiqueta where "
                        "id_pre_etiqueta = " +
                        std::to_string(preEtiqueta)),
                  c.primeira ? "OPERADOR" : "");
        ++preEtiqueta;
    }
}

// Joining a lot: the lot closes when another average box would not fit; a full lot whose
// samples are all taken gives way to a new one.
TEST_F(LoteSeparacaoTest, BoxJoinsTheLotAndClosesItWhenAnotherAverageBoxWouldNotFit) {
    destino({.coleta = 0});
    // 98 kg in 32 boxes: an average box of 3.06 kg.
    std::vector<double> pesos(31, 3.0);
    pesos.push_back(5.0);
    struct Caso {
        double limite, peso;
        bool novoLote;
        const char* situacao;  // of the lot the box went into
        double posicao;
    } casos[] = {
        {100, 1.5, false, "F", 33},  // 98 + 1.5 fits, 98 + 1.5 + 3.06 does not
        {103, 1.5, false, "A", 33},  // 102.56 still fits
        {100, 2.5, true, "A", 1},    // 100.5 does not fit: the next lot
    };
    int preEtiqueta = 80001;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.limite + c.peso);
        exec("delete from korav_pcp__lote_separacao");
        exec("update korav_pcp__pre_etiqueta set id_lote_separacao = null, data_criacao = 0");
        proximaPreEtiqueta = 80101;
        lote(901, 1, c.limite, 0, pesos);
        EXPECT_EQ(caixa(preEtiqueta, c.peso), "");
        const double id = doPreEtiqueta(preEtiqueta, "id_lote_separacao");
        EXPECT_EQ(id != 901, c.novoLote);
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "sequencia_etiqueta"), c.posicao);
        EXPECT_EQ(texto("select situacao from korav_pcp.lote_separacao where id_lote_separacao = " +
                        n(id)),
                  c.situacao);
        if (c.novoLote) {
            EXPECT_EQ(texto("select situacao from korav_pcp.lote_separacao where "
                            "id_lote_separacao = 901"),
                      "F");
            EXPECT_EQ(doLote(id, "sequencia_lote"), 2);
        }
        lotesConsistentes();
        ++preEtiqueta;
    }
}

// Spread samples with first and last box off, 4 planned, limit 1000 kg: the thresholds are 333,
// 666 and 999 kg already produced; rounding goes to the even neighbour.
TEST_F(LoteSeparacaoTest, SpreadSamplesTakeTheBoxThatFindsEachThreshold) {
    struct Caso {
        double limite;
        int qtde;
        double produzido;
        int amostras;  // automatic samples already taken
        bool amostra;
    } casos[] = {
        {1000, 4, 332, 0, false},   {1000, 4, 333, 0, true},  {1000, 4, 665, 1, false},
        {1000, 4, 666, 1, true},    {1000, 4, 998, 2, false}, {1000, 4, 999, 2, true},
        {1000, 4, 332.5, 0, false},                            // 332.5 rounds to 332
        {1000, 4, 333.5, 0, true},                             // 333.5 rounds to 334
        {1001, 3, 500, 0, true},                               // 1001 / 2 = 500.5 rounds to 500
        {1000, 1, 999, 0, false},   {1000, 1, 1000, 0, true},  // one spread sample: the limit
    };
    int preEtiqueta = 80001;
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.limite) + " " + std::to_string(c.qtde) + " " +
                     std::to_string(c.produzido) + " " + std::to_string(c.amostras));
        exec("delete from korav_pcp__lote_separacao");
        exec("update korav_pcp__pre_etiqueta set id_lote_separacao = null, data_criacao = 0");
        proximaPreEtiqueta = 80101;
        destino({.coleta = 1, .aleatoria = 1, .qtde = c.qtde});
        // Ten boxes make up what was produced; the first ones are the samples already taken.
        lote(901, 1, c.limite, c.qtde, std::vector<double>(10, c.produzido / 10), c.amostras);
        EXPECT_EQ(caixa(preEtiqueta, 10), c.amostra ? erros::ERROR_0020 : "");
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "id_lote_separacao"), 901);
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "amostra_automatica"), c.amostra ? 1 : 0);
        ++preEtiqueta;
    }
}

// A pause longer than the destination's allows opens a new lot although the lot has room; a
// destination without a pause limit keeps the lot.
TEST_F(LoteSeparacaoTest, LongPauseOpensANewLot) {
    struct Caso {
        const char* tempo;
        double minutos;
        bool novoLote;
    } casos[] = {
        {"30.0 / 1440", 31, true},
        {"30.0 / 1440", 29, false},
        {"null", 300, false},
        {"0", 1, true},
    };
    int preEtiqueta = 80001;
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.tempo) + " " + std::to_string(c.minutos));
        exec("delete from korav_pcp__lote_separacao");
        exec("update korav_pcp__pre_etiqueta set id_lote_separacao = null, data_criacao = 0");
        proximaPreEtiqueta = 80101;
        destino({.coleta = 0, .tempo = c.tempo});
        lote(901, 1, 50, 0, {14, 14}, 0, c.minutos);
        EXPECT_EQ(caixa(preEtiqueta, 14), "");
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "id_lote_separacao") != 901, c.novoLote);
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "sequencia_etiqueta"), c.novoLote ? 1 : 3);
        lotesConsistentes();
        ++preEtiqueta;
    }
}

// A lot closed because the next average box would not fit is still the newest of its date: while
// its samples are not all taken, the next box joins it.
TEST_F(LoteSeparacaoTest, ClosedNewestLotTakesTheNextBoxWhileSamplesAreMissing) {
    destino({.coleta = 1, .primeira = 1, .ultima = 1, .aleatoria = 1, .qtde = 1});
    lote(901, 1, 50, 3, {14, 14, 14, 14}, 1, 1, "F");
    EXPECT_EQ(caixa(80001, 14), erros::ERROR_0020);  // 56 kg produced: the spread sample
    EXPECT_EQ(doPreEtiqueta(80001, "id_lote_separacao"), 901);
    EXPECT_EQ(doPreEtiqueta(80001, "sequencia_etiqueta"), 5);
    EXPECT_NEAR(doLote(901, "peso_produzido"), 70, 1e-9);
    EXPECT_EQ(texto("select situacao from korav_pcp.lote_separacao where id_lote_separacao = 901"),
              "F");
    lotesConsistentes();
}

// Sampling switched on with no kind chosen is a setting error (ERROR_0018, the pre-label still
// joins its lot); a box that the chosen kinds do not pick is booked.
TEST_F(LoteSeparacaoTest, SamplingWithoutAKindIsASettingErrorAndUnpickedBoxesAreBooked) {
    struct Caso {
        Destino d;
        int caixasNoLote;
        std::string erro;
        const char* amostra;
    } casos[] = {
        {{.coleta = 1}, 0, erros::ERROR_0018, "N"},
        {{.coleta = 1}, 2, erros::ERROR_0018, "N"},
        {{.coleta = 1, .aleatoria = 1, .qtde = 0}, 2, erros::ERROR_0018, "N"},
        {{.coleta = 1, .primeira = 1}, 0, erros::ERROR_0020, "S"},
        {{.coleta = 1, .primeira = 1}, 2, "", "N"},  // box 3 of a lot that samples its first box
        {{.coleta = 1, .ultima = 1}, 2, "", "N"},
        {{.coleta = 0}, 0, "", "N"},
    };
    int preEtiqueta = 80001;
    for (const Caso& c : casos) {
        SCOPED_TRACE(preEtiqueta);
        exec("delete from korav_pcp__lote_separacao");
        exec("update korav_pcp__pre_etiqueta set id_lote_separacao = null, data_criacao = 0");
        proximaPreEtiqueta = 80101;
        destino(c.d);
        if (c.caixasNoLote) lote(901, 1, 50, 3, std::vector<double>(c.caixasNoLote, 14));
        EXPECT_EQ(caixa(preEtiqueta, 14), c.erro);
        EXPECT_GT(doPreEtiqueta(preEtiqueta, "id_lote_separacao"), 0);
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "sequencia_etiqueta"), c.caixasNoLote + 1);
        EXPECT_EQ(texto("select amostra from korav_pcp.pre_etiqueta where id_pre_etiqueta = " +
                        std::to_string(preEtiqueta)),
                  c.amostra);
        lotesConsistentes();
        ++preEtiqueta;
    }
}

// Lots that are the order's planned quantity: the box's order must have room for it, by its
// lots of the day or by what the destination's lot still lacks.
TEST_F(LoteSeparacaoTest, OrderThatWouldExceedItsProgrammedWeightIsRefused) {
    // The destination's lot and the order's planned quantity are both 100 kg.
    destino({.coleta = 0, .limite = "100", .porOp = 1});
    exec(
        "update korav_pcp__item_tabela_pcp set quantidade_produzir = 100 where "
        "id_item_tabela_pcp = 10071");
    struct Caso {
        const char* caminho;
        std::vector<double> hoje, ontem;  // the order's boxes in lots
        double peso;
        std::string erro;
    } casos[] = {
        {"today's lots", {40, 40, 15}, {}, 6, erros::ERROR_0021},
        {"today's lots, room left", {40, 40, 15}, {}, 5, ""},
        {"what the destination lacks", {}, {60, 35}, 6, erros::ERROR_0021},
        {"what the destination lacks, room left", {}, {60, 35}, 5, ""},
    };
    int preEtiqueta = 80001;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caminho);
        exec("delete from korav_pcp__lote_separacao");
        exec(
            "update korav_pcp__pre_etiqueta set id_lote_separacao = null, data_criacao = 0, "
            "peso_liquido = null, ultima_etiqueta_lote = 0");
        proximaPreEtiqueta = 80101;
        if (!c.hoje.empty()) lote(901, 1, 100, 0, c.hoje);
        if (!c.ontem.empty()) {
            lote(902, 1, 100, 0, c.ontem, 0, 1440 + 60);
            exec(
                "update korav_pcp__lote_separacao set data_lote = data_lote - 1 where "
                "id_lote_separacao = 902");
        }
        const double lotes = numero("select count(*) from korav_pcp.lote_separacao");
        EXPECT_EQ(caixa(preEtiqueta, c.peso), c.erro);
        if (!c.erro.empty()) {
            EXPECT_EQ(numero("select count(*) from korav_pcp.lote_separacao"), lotes);
            EXPECT_EQ(texto("select id_lote_separacao from korav_pcp.pre_etiqueta where "
                            "id_pre_etiqueta = " +
                            std::to_string(preEtiqueta)),
                      "");
        }
        lotesConsistentes();
        ++preEtiqueta;
    }
}

// Another order of the product, line, destination and day that is already in lots and lacks more
// than an average box must be finished first: the last such order is named with what it lacks.
TEST_F(LoteSeparacaoTest, AnotherStartedOrderMustBeFinishedFirst) {
    destino({.coleta = 0, .limite = "5000", .porOp = 1});
    const std::string d = n(hoje);
    for (int op : {1008, 1009, 1010, 1011}) {
        const std::string s = std::to_string(op);
        exec(
            "insert into korav_pcp__tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, "
            "situacao, prioridade, data_programacao, operacao, origem) values (" +
            s + ", 1, 8, 'A', 5, " + d + ", 'P', 'P')");
        exec(
            "insert into korav_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, "
            "sequencial_produto, situacao, quantidade_produzir, tipo_unidade_medida, "
            "id_processo, id_ordem_venda) values (" +
            s + "1, " + s + ", 8, 'A', 5000, 'P', 10, 2)");
    }
    lote(901, 1, 5000, 0, {1000, 765.5}, 0, 1, "A", 1008);        // lacks 3,234.50 kg
    lote(902, 2, 5000, 0, {1200, 565.5, 1300}, 0, 1, "A", 1009);  // lacks 1,934.50 kg
    lote(903, 3, 5000, 0, {4990}, 0, 1, "A", 1010);               // lacks less than an average box
    lote(904, 4, 5000, 0, {100}, 0, 1, "A", 1011);                // its last box is marked
    exec(
        "update korav_pcp__pre_etiqueta set ultima_etiqueta_lote = 1 where id_lote_separacao = "
        "904");
    // The box's own order has a lot with an average box of 14 kg.
    lote(905, 5, 5000, 0, {14, 14});
    EXPECT_EQ(caixa(80001, 14),
              "ERROR_0022: Operação não permitida! A O.P ( 1009 ), falta pesar 1.934,50 Kg, é "
              "necessário concluir a mesma!");
    EXPECT_EQ(texto("select id_lote_separacao from korav_pcp.pre_etiqueta where id_pre_etiqueta = "
                    "80001"),
              "");
}

// Settings a plant may leave empty or at zero, and an order without a planned quantity: no
// division by zero, no failure; the box ends booked or with a code of its own, and every lot
// keeps the weight of its pre-labels.
TEST_F(LoteSeparacaoTest, EmptyOrZeroSettingsNeverFailTheBox) {
    struct Caso {
        const char* nome;
        Destino d;
        const char* quantidade;
    } casos[] = {
        {"lot limit 0", {.coleta = 1, .aleatoria = 1, .qtde = 2, .limite = "0"}, "2000"},
        {"lot limit null",
         {.coleta = 1, .primeira = 1, .aleatoria = 1, .qtde = 2, .limite = "null"},
         "2000"},
        {"spread sampling with no samples",
         {.coleta = 1, .primeira = 1, .aleatoria = 1, .qtde = 0},
         "2000"},
        {"pause null", {.coleta = 0, .tempo = "null"}, "2000"},
        {"order without a planned quantity",
         {.coleta = 1, .primeira = 1, .ultima = 1, .porOp = 1},
         "null"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        exec("delete from korav_pcp__lote_separacao");
        exec("update korav_pcp__pre_etiqueta set id_lote_separacao = null, data_criacao = 0");
        exec(std::string("update korav_pcp__item_tabela_pcp set quantidade_produzir = ") +
             c.quantidade + " where id_item_tabela_pcp = 10071");
        destino(c.d);
        for (int i = 0; i < 4; ++i) {
            std::string erro;
            ASSERT_NO_THROW(erro = caixa(80001 + i, 14));
            EXPECT_TRUE(erro.empty() || erro == erros::ERROR_0018 || erro == erros::ERROR_0020 ||
                        erro == erros::ERROR_0021 || erro.rfind("ERROR_0022", 0) == 0)
                << erro;
        }
        lotesConsistentes();
    }
}

// A failure inside the step leaves neither the lot nor the pre-label half-written.
TEST_F(LoteSeparacaoTest, FailureInsideTheStepLeavesNoHalfWrittenLot) {
    destino({.coleta = 0});
    lote(901, 1, 50, 0, {14});
    thread->Q_AlteraPreEtiqueta.setSql(
        "update korav_pcp.pre_etiqueta set peso_liquido = to_number('x') where id_pre_etiqueta = "
        ":ID_PRE_ETIQUETA");
    for (double peso : {14.0, 40.0}) {  // joins lot 1, then opens a new lot
        SCOPED_TRACE(peso);
        EXPECT_ANY_THROW(caixa(80001, peso));
        EXPECT_EQ(numero("select count(*) from korav_pcp.lote_separacao"), 1);
        EXPECT_NEAR(doLote(901, "peso_produzido"), 14, 1e-9);
        EXPECT_EQ(
            texto("select situacao from korav_pcp.lote_separacao where id_lote_separacao = 901"),
            "A");
        EXPECT_EQ(texto("select id_lote_separacao from korav_pcp.pre_etiqueta where "
                        "id_pre_etiqueta = 80001"),
                  "");
    }
    // The connection is usable again by every thread.
    EXPECT_FALSE(database.inTransaction());
}

// A box fed again after its lot step ran (a setting error refused it, or it failed later) stays
// in its lot at its position: the lot counts the new weight instead of the old, never twice, and
// a box of a lot of another day is not put into today's.
TEST_F(LoteSeparacaoTest, BoxFedAgainKeepsItsLotAndCountsOnce) {
    struct Caso {
        const char* nome;
        double peso;       // the second weighing
        double diaDoLote;  // the first lot's day, from today
        Destino d;
        std::string erro;  // of both weighings
    } casos[] = {
        {"the same weight", 14, 0, {.coleta = 0}, ""},
        {"weighed again heavier", 15.5, 0, {.coleta = 0}, ""},
        {"a lot of yesterday", 14, -1, {.coleta = 0}, ""},
        {"refused by a setting error, fed again", 14, 0, {.coleta = 1}, erros::ERROR_0018},
    };
    int preEtiqueta = 80001;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        exec("delete from korav_pcp__lote_separacao");
        exec("update korav_pcp__pre_etiqueta set id_lote_separacao = null, data_criacao = 0");
        proximaPreEtiqueta = 80101;
        destino(c.d);
        lote(901, 1, 50, 0, {14, 14});
        exec("update korav_pcp__lote_separacao set data_lote = data_lote + " + n(c.diaDoLote));
        if (c.diaDoLote) {
            // The box went into yesterday's lot.
            exec(
                "update korav_pcp__pre_etiqueta set id_lote_separacao = 901, sequencia_etiqueta = "
                "3, peso_liquido = 14 where id_pre_etiqueta = " +
                std::to_string(preEtiqueta));
            exec("update korav_pcp__lote_separacao set peso_produzido = 42");
        } else {
            EXPECT_EQ(caixa(preEtiqueta, 14), c.erro);
        }
        const double lote = doPreEtiqueta(preEtiqueta, "id_lote_separacao");
        const double posicao = doPreEtiqueta(preEtiqueta, "sequencia_etiqueta");
        const double lotes = numero("select count(*) from korav_pcp.lote_separacao");
        EXPECT_EQ(caixa(preEtiqueta, c.peso), c.erro);
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "id_lote_separacao"), lote);
        EXPECT_EQ(doPreEtiqueta(preEtiqueta, "sequencia_etiqueta"), posicao);
        EXPECT_NEAR(doPreEtiqueta(preEtiqueta, "peso_liquido"), c.peso, 1e-9);
        EXPECT_EQ(numero("select count(*) from korav_pcp.lote_separacao"), lotes);
        lotesConsistentes();
        ++preEtiqueta;
    }
}

// The production day decides the lots, on both databases: a box's lot and its position come from
// the lots of the day the station computed (the start of the day, or the order item's date), never
// from the calendar day of the pre-labels' stamps, and lot numbers run by that day's range.
class LoteDoDiaTest : public LoteSeparacaoTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "servidor" && !noServidor())
            GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
        abreExportacao();
        QObject::connect(janela, &TF_ProducaoAutomatizada::linhaMonitorada,
                         [this](const QString& l) { monitor += l.toStdString() + "\n"; });
    }
    // The server's clock at this time of day (seconds; more than a day reaches the next one) of
    // the day nearest the real one that allows it; returns the day it chose. On the server the
    // session's time zone moves SYSDATE, to the second.
    double relogio(double segundos, double dia = -1) {
        const double utc = 25569.0 + std::chrono::duration<double>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                             .count() /
                                         86400.0;
        if (dia < 0) dia = std::floor(utc + 0.5 - segundos / 86400.0);
        const double alvo = dia + segundos / 86400.0;
        if (!servidor) {
            db::dialect::setClockOffset(handle, alvo - db::nowLocal());
        } else {
            // Hours east of UTC; the server keeps whole seconds of it, cut toward zero.
            const long long adiante = std::llround((alvo - utc) * 86400.0);
            char zona[64];
            std::snprintf(zona, sizeof zona, "SET TIME ZONE %.10f",
                          (double(adiante) + (adiante < 0 ? -0.1 : 0.1)) / 3600.0);
            static_cast<db::OdbcBackend*>(database.server())->executeNative(zona);
        }
        return dia;
    }
    // A lot of another product, which only its day's lot numbers see.
    void outroLote(double id, double data, double sequencia) {
        db::Query q("Data_Base");
        q.setSql(
            "insert into korav_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
            "sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, "
            "total_amostras, situacao) values (:ID, 1, :DATA_LOTE, 6, :SEQ, 200, 0, 3, 'A')");
        q.param("ID").setAsFloat(id);
        q.param("DATA_LOTE").setAsDateTime(data);
        q.param("SEQ").setAsFloat(sequencia);
        q.execSql();
    }
    void dataDoItem(const db::Value& data) {
        db::Query q("Data_Base");
        q.setSql(
            "update korav_pcp.item_tabela_pcp set data_producao = :DATA where id_item_tabela_pcp "
            "= 10071");
        q.param("DATA").setDataType(db::DataType::DateTime);
        q.param("DATA").setValue(data);
        q.execSql();
    }
    std::string monitor;
};

INSTANTIATE_TEST_SUITE_P(Bancos, LoteDoDiaTest, ::testing::Values("arquivo", "servidor"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(LoteDoDiaTest, BoxesFindTheirLotThroughTheProductionDay) {
    constexpr double h = 3600;
    struct Caixa {
        double segundos;  // the server's clock, from midnight of the case's day
        int lote;         // 0: the case's first new lot, 1: its second
        int posicao;
        bool amostra;  // first-box sampling took it (ERROR_0020)
    };
    struct Caso {
        const char* nome;
        const char* inicioDia;
        double diaItem;       // the order item's production date from the day (0: none)
        double diaLote[2];    // each new lot's production day, from the case's day
        double sequencia[2];  // each new lot's number
        std::vector<Caixa> caixas;
        const char* monitor;         // a line the monitor must show
        bool meiaNoiteReal = false;  // the clock set once, before the first box
    } casos[] = {
        {"00:30, the day starts at 06:00",
         "'06:00'",
         0,
         {-1},
         {5},
         {{0.5 * h, 0, 1, true}, {0.5 * h + 10, 0, 2, false}, {0.5 * h + 20, 0, 3, false}},
         ""},
        {"an order item of three days ago at 10:00",
         "NULL",
         -3 + 10 / 24.0,
         {-3 + 10 / 24.0},
         {5},
         {{12 * h, 0, 1, true}, {12 * h + 10, 0, 2, false}, {12 * h + 20, 0, 3, false}},
         ""},
        {"a real midnight, the day starts at 06:00",
         "'06:00'",
         0,
         {0},
         {10},
         {{24 * h - 2, 0, 1, true}, {24 * h + 2, 0, 2, false}, {24 * h + 3, 0, 3, false}},
         "",
         true},
        {"midnight, the calendar day",
         "NULL",
         0,
         {0, 1},
         {10, 31},
         {{24 * h - 2, 0, 1, true}, {24 * h + 2, 1, 1, true}, {24 * h + 4, 1, 2, false}},
         ""},
        {"the clock set back an hour",
         "'06:00'",
         0,
         {-1},
         {5},
         {{3 * h - 10, 0, 1, true}, {2 * h, 0, 2, false}, {2 * h + 10, 0, 3, false}},
         "anterior à última caixa do lote"},
        {"a start of the day of 25:00",
         "'25:00'",
         0,
         {0},
         {10},
         {{0.5 * h, 0, 1, true}, {0.5 * h + 10, 0, 2, false}},
         "Hora de início do dia inválida nos parâmetros da empresa (25:00)"},
        {"an empty start of the day",
         "''",
         0,
         {0},
         {10},
         {{0.5 * h, 0, 1, true}, {0.5 * h + 10, 0, 2, false}},
         "Hora de início do dia não informada"},
    };
    destino({.coleta = 1, .primeira = 1, .limite = "200"});
    int preEtiqueta = 80001;
    double idOutro = 900;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        exec("delete from korav_pcp__lote_separacao");
        exec("update korav_pcp__pre_etiqueta set id_lote_separacao = null");
        exec(std::string("update korav_pcp__parametros set hora_inicio_dia = ") + c.inicioDia);
        monitor.clear();
        const double dia = relogio(c.caixas[0].segundos);
        // Lots of another product: the production day holds lot 9 (4 when it is the item's or
        // the day before), and lots of the neighbouring days must not count.
        for (double d : {-4.0, -3.0, -2.0, -1.0, 0.0, 1.0})
            outroLote(++idOutro, dia + d + (d == 0 ? 0.3 : 0),
                      d == 0               ? 9
                      : d == -1 || d == -3 ? 4
                                           : 30);
        dataDoItem(c.diaItem ? db::Value::date(dia + c.diaItem) : db::Value::null());
        const double lotesAntes = numero("select count(*) from korav_pcp.lote_separacao");
        std::vector<double> lotes;
        for (const Caixa& cx : c.caixas) {
            SCOPED_TRACE(preEtiqueta);
            if (!c.meiaNoiteReal || &cx == &c.caixas[0]) {
                relogio(cx.segundos, dia);
            } else {
                // The server's own clock passes midnight.
                QElapsedTimer espera;
                espera.start();
                while (DataServidor() < dia + cx.segundos / 86400.0 && espera.elapsed() < 10000)
                    QThread::msleep(50);
            }
            EXPECT_EQ(caixa(preEtiqueta, 14.5), cx.amostra ? erros::ERROR_0020 : "");
            const double lote = doPreEtiqueta(preEtiqueta, "id_lote_separacao");
            if (cx.lote == int(lotes.size())) lotes.push_back(lote);
            ASSERT_LT(size_t(cx.lote), lotes.size());
            EXPECT_EQ(lote, lotes[cx.lote]);
            EXPECT_EQ(doPreEtiqueta(preEtiqueta, "sequencia_etiqueta"), cx.posicao);
            ++preEtiqueta;
        }
        EXPECT_EQ(numero("select count(*) from korav_pcp.lote_separacao"),
                  lotesAntes + lotes.size());
        for (size_t i = 0; i < lotes.size(); ++i) {
            EXPECT_EQ(doLote(lotes[i], "trunc(data_lote)"), std::floor(dia + c.diaLote[i]))
                << "lot " << i;
            EXPECT_NEAR(doLote(lotes[i], "data_lote"), dia + c.diaLote[i], 1.0 / 86400)
                << "lot " << i;
            EXPECT_EQ(doLote(lotes[i], "sequencia_lote"), c.sequencia[i]) << "lot " << i;
        }
        lotesConsistentes();
        if (*c.monitor) {
            EXPECT_NE(monitor.find(c.monitor), std::string::npos) << monitor;
        }
    }
}

}  // namespace
