// Every statement of the station, as its text stands, runs on the demo plant through the layer
// that fails where the ERP's Oracle fails, with binds of the kind the station gives them: a new
// statement the ERP's Oracle would refuse fails here first. The same on the ERP on PostgreSQL,
// through the ODBC backend and its translation.
#include "station/consultas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "frame/funcoes.h"
#include "planta_demo.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "support/odbc_gravador.h"
#include "support/pg_erp.h"
#include "support/sql_fonte.h"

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
                                                 "PRE_ETIQUETA",   "CODIGO_FABRICA",
                                                 "N",              "V",
                                                 "1",              "P_PORTA"};
    static const std::set<std::string> datas = {"DESDE", "ULTIMA_CAIXA", "ATUALIZADO"};
    const std::string& n = p.name();
    if (n.find("DATA") != std::string::npos || datas.count(n)) {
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

// The station's statement catalog, by name.
struct Consulta {
    const char* nome;
    std::string texto;
};

std::vector<Consulta> Catalogo() {
    return {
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
        {"Q_DestinoControlePeca", consultas::Q_DestinoControlePeca()},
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
        {"FechaLoteSeparacao", consultas::FechaLoteSeparacao()},
        {"AtualizaLoteSeparacao", consultas::AtualizaLoteSeparacao()},
        {"UltimaSequenciaLote", consultas::UltimaSequenciaLote()},
        {"TravaProdutoLote", consultas::TravaProdutoLote()},
        {"LoteDaPreEtiqueta", consultas::LoteDaPreEtiqueta()},
        {"TravaUltimoLoteDoDia", consultas::TravaUltimoLoteDoDia()},
    };
}

// The plug-in's and the host's statements wherever they are written (the ERP's own engine, the
// simulators and korav-sql send none of the plug-in's), found in the source as they stand.
std::vector<support::SqlNaFonte> SqlDoPluginEDoHost() {
    std::vector<support::SqlNaFonte> todos;
    for (const char* pasta :
         {"frame", "station", "labels", "peripherals", "reports", "plugin", "host"}) {
        const std::filesystem::path p = std::filesystem::path(KORAV_SOURCE_DIR) / pasta;
        if (!std::filesystem::exists(p)) continue;
        for (support::SqlNaFonte& s : support::SqlDaFonte(p)) {
            s.arquivo = std::string(pasta) + "/" + s.arquivo;
            // The host's own rows on the file go straight to the engine, in its names.
            const bool doMotor = s.texto.find("korav__") != std::string::npos ||
                                 s.texto.rfind("BEGIN IMMEDIATE", 0) == 0;
            if (!doMotor) todos.push_back(std::move(s));
        }
    }
    return todos;
}

// Runs one statement with the binds the station gives; "" or the error.
std::string Executa(const std::string& texto, int& novoId) {
    try {
        db::Query q("Data_Base");
        q.setSql(texto);
        const bool consulta = db::dialect::translate(q.sqlText()).isQuery;
        for (db::Param& p : q.params()) Representativo(p, !consulta, novoId);
        if (consulta)
            q.open();
        else
            q.execSql();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Every statement the plug-in and the host can send: the catalog, and every statement written
// anywhere else in their source. One built at run time from parts must be one a check here runs
// (the catalog's, the shared helpers', a label layout's), so a new one is never left unchecked.
TEST_P(ConsultasTest, EveryStatementRunsOnTheStrictLayer) {
    int novoId = 0, executadas = 0;
    std::set<std::string> vistos;
    for (const Consulta& c : Catalogo()) {
        if (c.texto.empty()) continue;  // filled in by a later part of the station
        vistos.insert(c.texto);
        const std::string erro = Executa(c.texto, novoId);
        if (erro.empty())
            ++executadas;
        else
            ADD_FAILURE() << c.nome << ": " << erro << "\n" << c.texto;
    }
    EXPECT_GT(executadas, 20);

    // Built from parts, and run by the checks named here.
    const std::set<std::string> montadosConhecidos = {
        "frame/datamodule_library.cpp",  // SET ROLE with the role's password: DataModule tests
        "frame/funcoes.cpp",             // the shared helpers: SharedHelpersRunOnTheStrictLayer
        "station/consultas_janela.cpp",  // Q_ListError: the catalog above
        "station/consultas_lote.cpp",    // Q_PreEtiqueta: the catalog above
        "labels/imprime_etiqueta.cpp",   // a layout's fields over its own statement: label tests
    };
    const std::vector<support::SqlNaFonte> fonte = SqlDoPluginEDoHost();
    std::set<std::string> naFonte;
    int escritas = 0;
    for (const support::SqlNaFonte& s : fonte) {
        naFonte.insert(s.texto);
        if (s.montado) {
            EXPECT_TRUE(montadosConhecidos.count(s.arquivo))
                << s.arquivo << ":" << s.linha
                << ": a statement built at run time that no check here runs:\n"
                << s.texto;
            continue;
        }
        if (vistos.count(s.texto)) continue;
        vistos.insert(s.texto);
        ++escritas;
        const std::string erro = Executa(s.texto, novoId);
        EXPECT_TRUE(erro.empty()) << s.arquivo << ":" << s.linha << ": " << erro << "\n"
                                  << s.texto;
    }
    // The source is read as the compiler reads it: every catalog statement is found there, whole
    // or as the written beginning of one built from parts.
    for (const Consulta& c : Catalogo()) {
        if (c.texto.empty()) continue;
        bool achada = naFonte.count(c.texto) > 0;
        for (const support::SqlNaFonte& s : fonte)
            achada = achada || (s.montado && c.texto.rfind(s.texto, 0) == 0);
        EXPECT_TRUE(achada) << c.nome << " was not found in the source";
    }
    EXPECT_GT(escritas, 15);
}

// The binds of every statement above and of the shared helpers, as Oracle's driver gets them
// (the recording driver names itself Oracle): integers as 32-bit integers, numbers as decimal
// text for its NUMBER, dates as timestamps without a fraction; never a 64-bit integer C type,
// which that driver does not take, nor a double, which it binds as BINARY_DOUBLE.
TEST(ConsultasNoOracle, EveryBindIsOfATypeOraclesDriverTakes) {
    support::OdbcGravador gravador;
    db::Database base("Data_Base");
    base.setServer({support::OdbcGravador::conexao("Oracle"), ""});
    int novoId = 0;
    for (const Consulta& c : Catalogo())
        if (!c.texto.empty()) Executa(c.texto, novoId);
    for (const support::SqlNaFonte& s : SqlDoPluginEDoHost())
        if (!s.montado) Executa(s.texto, novoId);
    auto tenta = [](const auto& f) {
        try {
            f();
        } catch (const std::exception&) {
            // The recording driver's rows are not the ERP's: only the binds are looked at.
        }
    };
    tenta([] { LimpaClausulaIn(9); });
    for (const db::Value& v : {db::Value(15.0), db::Value(16), db::Value("abc"),
                               db::Value::date(46371.75)})
        tenta([&] { InsereClausulaIn(9, v); });
    tenta([] { NomeEmpresa(1); });
    tenta([] { RegistraUsoLayout("Data_Base", 201); });
    base.close();

    std::map<std::string, int> tipos;
    std::istringstream registro(gravador.registro());
    for (std::string linha; std::getline(registro, linha);) {
        if (linha.rfind("BIND ", 0) != 0) continue;
        std::istringstream campos(linha);
        std::string bind, n, c, sql;
        campos >> bind >> n >> c >> sql;
        ++tipos[c + " " + sql];
    }
    std::string todos;
    for (const auto& [tipo, vezes] : tipos) todos += tipo + " x" + std::to_string(vezes) + "\n";
    const std::set<std::string> aceitos = {"SQL_C_SLONG SQL_INTEGER", "SQL_C_CHAR SQL_DECIMAL",
                                           "SQL_C_CHAR SQL_VARCHAR",
                                           "SQL_C_TYPE_TIMESTAMP SQL_TYPE_TIMESTAMP"};
    for (const auto& [tipo, vezes] : tipos) EXPECT_TRUE(aceitos.count(tipo)) << todos;
    EXPECT_GT(tipos["SQL_C_SLONG SQL_INTEGER"], 0) << todos;  // the key of the IN-clause helpers
    EXPECT_GT(tipos["SQL_C_CHAR SQL_DECIMAL"], 50) << todos;
    EXPECT_GT(tipos["SQL_C_TYPE_TIMESTAMP SQL_TYPE_TIMESTAMP"], 5) << todos;
    std::cout << "binds of the station's statements on Oracle:\n" << todos;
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
