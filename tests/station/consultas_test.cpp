// Every statement of the station, as its text stands, runs on the demo plant through the layer
// that fails where the ERP's Oracle fails, with binds of the kind the station gives them: a new
// statement the ERP's Oracle would refuse fails here first. The same on the ERP on PostgreSQL,
// through the ODBC backend and its translation.
#include "station/consultas.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frame/funcoes.h"
#include "planta_demo.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "support/pg_erp.h"

namespace {

// The station binds texts to text columns, dates to date columns, and numbers to the rest.
void Representativo(db::Param& p, bool insercao, int& novoId) {
    static const std::set<std::string> textos = {"NUMERO_CAIXA",   "ESPECIE_MOVIMENTO",
                                                 "SEXO",           "ORIGEM",
                                                 "NOME_TERMINAL",  "CODIGO_SIF",
                                                 "TIPO_EMBALAGEM", "STRING_PLC",
                                                 "ESTACAO",        "MENSAGEM_ERRO",
                                                 "USUARIO",        "ID_ALFA",
                                                 "CODIGO_BARRAS",  "LINHA",
                                                 "DESCRICAO",      "SITUACAO",
                                                 "TIPO",           "NOME",
                                                 "SERIAL",         "FORNECEDOR",
                                                 "PRE_ETIQUETA",   "CODIGO_FABRICA"};
    const std::string& n = p.name();
    if (n.find("DATA") != std::string::npos) {
        p.setAsDateTime(46371.5);  // with a time of day, as the server's clock gives it
    } else if (textos.count(n)) {
        p.setAsString(n == "MENSAGEM_ERRO" ? "ERROR_0009: Peso acima do limite" : "1");
    } else if (insercao && n.rfind("ID_", 0) == 0 && n != "ID_LINHA_PRODUCAO") {
        p.setAsFloat(900000 + ++novoId);
    } else {
        p.setAsFloat(1);
    }
}

// Each test on the embedded file and on the server.
class ConsultasTest : public ::testing::TestWithParam<const char*>, protected PlantaDemo {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) != "servidor") return;
        if (!support::PgErp::server()) GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
        support::PgErp::connect(database);
    }
};

INSTANTIATE_TEST_SUITE_P(Bancos, ConsultasTest, ::testing::Values("arquivo", "servidor"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(ConsultasTest, EveryStatementRunsOnTheStrictLayer) {
    const struct {
        const char* nome;
        std::string texto;
    } consultas[] = {
        {"Q_Empresa", consultas::Q_Empresa()},
        {"MainTable", consultas::MainTable()},
        {"MainTable de uma linha", consultas::MainTable(true)},
        {"Q_Processo", consultas::Q_Processo()},
        {"Q_Parametros", consultas::Q_Parametros()},
        {"Q_ParametrosProducao", consultas::Q_ParametrosProducao()},
        {"Q_ValidaTodasLinhasAplipack", consultas::Q_ValidaTodasLinhasAplipack()},
        {"Q_ListError", consultas::Q_ListError()},
        {"Q_Prioridade_OP", consultas::Q_Prioridade_OP()},
        {"Q_OrdemProducaoDefault", consultas::Q_OrdemProducaoDefault()},
        {"Q_OrdemProducao", consultas::Q_OrdemProducao()},
        {"Q_DetalhesProduto", consultas::Q_DetalhesProduto()},
        {"Q_Tara", consultas::Q_Tara()},
        {"Q_ValidarEtiqueta", consultas::Q_ValidarEtiqueta()},
        {"Q_DestinoOP", consultas::Q_DestinoOP()},
        {"Q_LinhaProducao", consultas::Q_LinhaProducao()},
        {"PreEtiquetaDaCaixa", consultas::PreEtiquetaDaCaixa()},
        {"PreEtiquetaPorIdAlfa", consultas::PreEtiquetaPorIdAlfa()},
        {"CaixaJaUtilizada", consultas::CaixaJaUtilizada()},
        {"Q_InsereLoteEntrada", consultas::Q_InsereLoteEntrada()},
        {"Q_InsereProducao_Automatica", consultas::Q_InsereProducao_Automatica()},
        {"NovoIdProducaoAutomatica", consultas::NovoIdProducaoAutomatica()},
        {"NovoIdLoteEntrada", consultas::NovoIdLoteEntrada()},
        {"Q_ParametrosPLC", consultas::Q_ParametrosPLC()},
        {"Q_Balanca", consultas::Q_Balanca()},
        {"Q_ListaBalanca", consultas::Q_ListaBalanca()},
        {"Q_Layout_Ordem", consultas::Q_Layout_Ordem()},
        {"Q_Layout", consultas::Q_Layout()},
        {"Q_Aux", consultas::Q_Aux()},
        {"Q_PreEtiqueta", consultas::Q_PreEtiqueta()},
        {"Q_LoteSeparacao", consultas::Q_LoteSeparacao()},
        {"Q_BuscaOPAtiva", consultas::Q_BuscaOPAtiva()},
        {"Q_InsereLoteSeparacao", consultas::Q_InsereLoteSeparacao()},
        {"Q_AlteraPreEtiqueta", consultas::Q_AlteraPreEtiqueta()},
        {"Q_PreEtiquetaQtdAmostra", consultas::Q_PreEtiquetaQtdAmostra()},
        {"UltimaSequenciaLote", consultas::UltimaSequenciaLote()},
        {"TravaProdutoLote", consultas::TravaProdutoLote()},
        {"LoteDaPreEtiqueta", consultas::LoteDaPreEtiqueta()},
        {"TravaUltimoLoteDoDia", consultas::TravaUltimoLoteDoDia()},
    };
    int novoId = 0, executadas = 0;
    for (const auto& c : consultas) {
        if (c.texto.empty()) continue;  // filled in by a later part of the station
        db::Query q("Data_Base");
        q.setSql(c.texto);
        const bool consulta = db::dialect::translate(q.sqlText()).isQuery;
        for (db::Param& p : q.params()) Representativo(p, !consulta, novoId);
        try {
            if (consulta)
                q.open();
            else
                q.execSql();
            ++executadas;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.nome << ": " << e.what() << "\n" << c.texto;
        }
    }
    EXPECT_GT(executadas, 20);
}

// The shared helpers' statements, each with the kinds of value its callers pass.
TEST_P(ConsultasTest, SharedHelpersRunOnTheStrictLayer) {
    EXPECT_NO_THROW(DataServidor());
    EXPECT_NO_THROW(EmpresaAtual());
    EXPECT_NO_THROW(UsuarioBanco());
    EXPECT_NO_THROW(NomeEmpresa(1));
    EXPECT_NO_THROW(LogotipoEmpresa());
    EXPECT_NO_THROW(ProximoSequencial("KORAV_PCP.SQ_NUMERO_CAIXA"));
    EXPECT_NO_THROW(BuscaCampo("KORAV_PCP.LINHA_PRODUCAO", "CODIGO_EMPRESA", "ID_LINHA_PRODUCAO",
                               "", db::Value(3.0)));
    EXPECT_NO_THROW(BuscaCampo("KORAV_PCP.PARAMETRO_BALANCA", "ID_PARAMETRO_BALANCA",
                               "upper(ESTACAO)", "", db::Value("ESTACAO-DEMO")));
    EXPECT_NO_THROW(
        BuscaCampo("KORAV_VEN.PRODUTO", "DIAS_VALIDADE", "CODIGO_PRODUTO", "", db::Value(2.0)));
    EXPECT_NO_THROW(LeConfiguracao("utiliza_rendimento"));
    EXPECT_NO_THROW(LimpaClausulaIn(9));
    for (const db::Value& v :
         {db::Value(15.0), db::Value(16), db::Value("abc"), db::Value::date(46371.75)})
        EXPECT_NO_THROW(InsereClausulaIn(9, v));
    EXPECT_NO_THROW(RegistraUsoLayout("Data_Base", 201));
}

// The lot step's ranking: among the product's pre-labels in lots of the production day (the lot's
// date, with its time), of the order (0: any), the newest lot by its sequence (a lot without one
// first, as Oracle sorts it), then the last box; a given pre-label is read by itself. The boxes'
// own stamps do not decide the day: a box stamped after midnight counts in its lot of the day, a
// box of the day in a lot of another day does not.
TEST_P(ConsultasTest, PreLabelRankingTakesTheNewestLotThenItsLastBox) {
    const double dia = 46371;
    auto executa = [](const std::string& sql,
                      const std::vector<std::pair<const char*, double>>& v) {
        db::Query q("Data_Base");
        q.setSql(sql);
        for (const auto& [nome, valor] : v) {
            if (std::string(nome).rfind("DATA", 0) == 0)
                q.param(nome).setAsDateTime(valor);
            else
                q.param(nome).setAsFloat(valor);
        }
        q.execSql();
    };
    // Lot id, its date, its sequence (-1: none).
    const double lotes[][3] = {{9001, dia + 0.25, 7}, {9002, dia, 3},      {9003, dia, 7},
                               {9004, dia, 9},        {9005, dia - 1, 20}, {9006, dia, -1}};
    for (const auto& l : lotes)
        executa(
            "insert into korav_pcp.lote_separacao (id_lote_separacao, codigo_empresa, "
            "data_lote, sequencial_produto, sequencia_lote, peso_limite_lote, "
            "peso_produzido, total_amostras, situacao) values (:ID, 1, :DATA_LOTE, 8, " +
                std::string(l[2] < 0 ? "null" : ":SEQ") + ", 50, 0, 0, 'A')",
            l[2] < 0
                ? std::vector<std::pair<const char*, double>>{{"ID", l[0]}, {"DATA_LOTE", l[1]}}
                : std::vector<std::pair<const char*, double>>{
                      {"ID", l[0]}, {"DATA_LOTE", l[1]}, {"SEQ", l[2]}});
    // Pre-label id, its lot, its position, its order, the day it was created.
    const double preEtiquetas[][5] = {
        {7001, 9001, 1, 1007, dia + 0.3},  {7002, 9001, 2, 1007, dia + 0.6},
        {7003, 9001, 3, 1007, dia + 1.02},  // after midnight, before the start of the day
        {7011, 9002, 1, 1007, dia + 0.3},  {7012, 9002, 5, 1007, dia + 0.4},
        {7021, 9003, 1, 1007, dia + 0.5},  {7031, 9004, 1, 1008, dia + 0.6},
        {7041, 9005, 3, 1007, dia + 0.05},  // the lot of sequence 20 is of another day
        {7051, 9006, 1, 1009, dia + 0.7},
    };
    for (const auto& p : preEtiquetas)
        executa(
            "insert into korav_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, "
            "id_linha_producao, sequencial_produto, id_tabela_pcp, id_lote_separacao, "
            "sequencia_etiqueta, peso_liquido, data_criacao) values (:ID, :ID, 1, 8, 8, "
            ":ORDEM, :LOTE, :POSICAO, 14.5, :DATA_CRIACAO)",
            {{"ID", p[0]},
             {"LOTE", p[1]},
             {"POSICAO", p[2]},
             {"ORDEM", p[3]},
             {"DATA_CRIACAO", p[4]}});

    const struct {
        double produto, preEtiqueta, ordem, esperada;
    } casos[] = {
        {8, 0, 1007, 7003},     // sequence 7 in two lots: the last box of either
        {0, 0, 1007, 7003},     // any product
        {8, 0, 1008, 7031},     // the order's own lot
        {8, 0, 0, 7051},        // any order: the lot without a sequence comes first
        {8, 7011, 1007, 7011},  // a given pre-label
        {8, 7003, 0, 7003},     // a given pre-label stamped after midnight
        {8, 7041, 0, 0},        // a given pre-label in a lot of another day
        {8, 0, 1010, 0},        // an order with no box of the day
    };
    db::Query q("Data_Base");
    q.setSql(consultas::Q_PreEtiqueta());
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.produto) + " " + std::to_string(c.preEtiqueta) + " " +
                     std::to_string(c.ordem));
        q.close();
        q.param("SEQUENCIAL_PRODUTO").setAsFloat(c.produto);
        q.param("ID_PRE_ETIQUETA").setAsFloat(c.preEtiqueta);
        q.param("ID_TABELA_PCP").setAsFloat(c.ordem);
        q.param("DATA").setAsDateTime(dia + 0.9);
        q.open();
        EXPECT_EQ(q.isEmpty() ? 0 : q.fieldByName("ID_PRE_ETIQUETA").asFloat(), c.esperada);
    }
}

}  // namespace
