// The JSON API over HTTP on loopback, against the same known rows on the embedded file and on the
// private PostgreSQL: every count is what the rows say; bad ids, days and limits are refused; the
// supervisor's session cannot write.
#include "supervisor/rotas.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "planta.h"

namespace {

using planta::Pede;

class Api : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "arquivo") {
            caminho = planta::ArquivoVazio(dir);
            escritor.adopt(handle = erp::openDatabase(caminho));
            origem.arquivo = caminho;
        } else {
            if (!support::PgErp::server()) GTEST_SKIP() << "PostgreSQL or its ODBC driver is not installed";
            const std::string c = support::PgErp::connect(escritor, "postgres", false);
            origem.servidor = {c, support::PgErp::server()->password()};
        }
        agora = planta::Agora("SUPERVISOR_TESTE");
        recentes = planta::Preenche("SUPERVISOR_TESTE", agora);
        supervisor = std::make_unique<planta::Supervisor>(origem);
    }
    void TearDown() override {
        supervisor.reset();
        escritor.close();
        erp::closeDatabase(handle);
    }
    QJsonObject Json(const std::string& caminho, int status = 200) {
        planta::Resposta r = Pede(supervisor->porta(), caminho);
        EXPECT_EQ(r.status, status) << caminho << ": " << r.corpo.toStdString();
        EXPECT_EQ(r.cabecalhos["content-type"], "application/json; charset=utf-8") << caminho;
        return QJsonDocument::fromJson(r.corpo).object();
    }
    QTemporaryDir dir;
    std::string caminho;
    sqlite3* handle = nullptr;
    db::Database escritor{"SUPERVISOR_TESTE"};
    supervisor::Origem origem;
    std::unique_ptr<planta::Supervisor> supervisor;
    double agora = 0;
    int recentes = 0;
};

QJsonObject LinhaDe(const QJsonObject& resposta, int id) {
    for (const QJsonValue& l : resposta["linhas"].toArray())
        if (l["id"].toInt() == id) return l.toObject();
    return {};
}

TEST_P(Api, LinesCountTheDaysRowsOfEveryActiveConveyorLine) {
    const QJsonObject r = Json("/api/lines");
    EXPECT_EQ(r["dia"].toString(), supervisor::TextoData(std::floor(agora)));
    const QJsonArray linhas = r["linhas"].toArray();
    ASSERT_EQ(linhas.size(), 2);  // the inactive line is not listed
    EXPECT_EQ(linhas[0].toObject()["id"].toInt(), 1);
    EXPECT_EQ(linhas[1].toObject()["id"].toInt(), 2);

    const QJsonObject um = LinhaDe(r, 1);
    EXPECT_EQ(um["descricao"].toString(), "LINHA 01 - EMBALAGEM");
    EXPECT_EQ(um["registradas"].toInt(), 3);
    EXPECT_EQ(um["rejeitadas"].toInt(), 3);
    EXPECT_DOUBLE_EQ(um["quilos"].toDouble(), 33.75);
    EXPECT_EQ(um["ultimosDezMinutos"].toInt(), recentes);
    EXPECT_EQ(um["ultimaCaixa"].toString(), supervisor::TextoDataHora(planta::UltimaDaLinha1(agora)));
    const QJsonArray erros = um["principaisErros"].toArray();
    ASSERT_EQ(erros.size(), 2);
    EXPECT_EQ(erros[0].toObject()["codigo"].toString(), "ERROR_0009");
    EXPECT_EQ(erros[0].toObject()["quantidade"].toInt(), 2);
    EXPECT_EQ(erros[1].toObject()["codigo"].toString(), "ERROR_0005");
    EXPECT_EQ(um["estacao"]["estado"].toString(), "running");
    EXPECT_FALSE(um["estacao"]["semSinal"].toBool());
    EXPECT_EQ(um["estacao"]["estacao"].toString(), "ESTACAO-1");
    EXPECT_EQ(um["estacao"]["host"].toString(), "pc-linha");
    EXPECT_EQ(um["estacao"]["versao"].toString(), "1.2.3");

    const QJsonObject dois = LinhaDe(r, 2);
    EXPECT_EQ(dois["registradas"].toInt(), 2);
    EXPECT_EQ(dois["rejeitadas"].toInt(), 1);
    EXPECT_DOUBLE_EQ(dois["quilos"].toDouble(), 22.5);
    EXPECT_EQ(dois["ultimosDezMinutos"].toInt(), recentes == 6 ? 3 : 0);
    // Running, but not refreshed for five minutes.
    EXPECT_TRUE(dois["estacao"]["semSinal"].toBool());
}

TEST_P(Api, BoxesComeNewestFirstAsTheStationGridShowsThem) {
    QJsonObject r = Json("/api/lines/2/boxes?limit=2");
    QJsonArray caixas = r["caixas"].toArray();
    ASSERT_EQ(caixas.size(), 2);
    EXPECT_EQ(caixas[0].toObject()["id"].toInt(), 10);
    EXPECT_EQ(caixas[0].toObject()["codigoErro"].toInt(), 2);
    EXPECT_EQ(caixas[0].toObject()["mensagem"].toString(), "ERROR_0002: Não leitura de peso na balança");
    EXPECT_EQ(caixas[1].toObject()["id"].toInt(), 9);
    EXPECT_EQ(caixas[1].toObject()["codigoErro"].toInt(), 0);
    EXPECT_EQ(caixas[1].toObject()["serial"].toString(), "902");
    EXPECT_EQ(caixas[1].toObject()["produto"].toString(), "100205");
    EXPECT_EQ(caixas[1].toObject()["descricao"].toString(), planta::kMarcacao);  // as text, whatever it holds
    EXPECT_DOUBLE_EQ(caixas[1].toObject()["pesoLiquido"].toDouble(), 11.25);
    EXPECT_DOUBLE_EQ(caixas[1].toObject()["tara"].toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(caixas[1].toObject()["pesoBruto"].toDouble(), 11.75);
    EXPECT_EQ(caixas[1].toObject()["qtd"].toInt(), 4);
    EXPECT_EQ(caixas[1].toObject()["numero"].toString(), "CX9");

    r = Json("/api/lines/1/boxes");
    caixas = r["caixas"].toArray();
    ASSERT_EQ(caixas.size(), 6);  // the day's six, not yesterday's
    EXPECT_EQ(caixas[0].toObject()["id"].toInt(), 6);
    EXPECT_EQ(caixas[2].toObject()["codigoErro"].toInt(), 5);  // the used box, yellow on the station
    int total = 0, rejeitadas = 0;
    for (const QJsonValue& f : r["porDezMinutos"].toArray()) {
        total += f["caixas"].toInt();
        rejeitadas += f["rejeitadas"].toInt();
        EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d0$").match(f["inicio"].toString()).hasMatch());
    }
    EXPECT_EQ(total, 6);
    EXPECT_EQ(rejeitadas, 3);
}

TEST_P(Api, LotsAndErrorsOfTheDay) {
    const QJsonArray lotes = Json("/api/lines/2/lots")["lotes"].toArray();
    ASSERT_EQ(lotes.size(), 1);
    EXPECT_EQ(lotes[0].toObject()["sequencia"].toInt(), 1);
    EXPECT_EQ(lotes[0].toObject()["caixas"].toInt(), 3);
    EXPECT_EQ(lotes[0].toObject()["amostras"].toInt(), 1);
    EXPECT_DOUBLE_EQ(lotes[0].toObject()["pesoLimite"].toDouble(), 50);
    EXPECT_DOUBLE_EQ(lotes[0].toObject()["pesoProduzido"].toDouble(), 22.5);
    EXPECT_EQ(lotes[0].toObject()["situacao"].toString(), "aberto");
    EXPECT_TRUE(Json("/api/lines/1/lots")["lotes"].toArray().isEmpty());

    const QString hoje = supervisor::TextoData(std::floor(agora));
    for (const std::string& caminho :
         std::vector<std::string>{"/api/errors", "/api/errors?day=" + hoje.toStdString()}) {
        const QJsonObject r = Json(caminho);
        EXPECT_EQ(r["dia"].toString(), hoje);
        const QJsonArray linhas = r["linhas"].toArray();
        ASSERT_EQ(linhas.size(), 3) << caminho;  // no line, 1, 2
        EXPECT_EQ(linhas[0].toObject()["id"].toInt(), 0);
        EXPECT_EQ(linhas[0].toObject()["erros"][0].toObject()["codigo"].toString(), "ERROR_0004");
        EXPECT_EQ(linhas[1].toObject()["id"].toInt(), 1);
        EXPECT_EQ(linhas[1].toObject()["total"].toInt(), 3);
        EXPECT_EQ(linhas[1].toObject()["erros"][0].toObject()["codigo"].toString(), "ERROR_0005");
        EXPECT_EQ(linhas[1].toObject()["erros"][1].toObject()["codigo"].toString(), "ERROR_0009");
        EXPECT_EQ(linhas[1].toObject()["erros"][1].toObject()["quantidade"].toInt(), 2);
        EXPECT_EQ(linhas[1].toObject()["erros"][1].toObject()["mensagem"].toString(), "Peso acima do permitido");
        EXPECT_EQ(linhas[2].toObject()["total"].toInt(), 1);
    }
    // Yesterday holds only a booked box.
    const QString ontem = supervisor::TextoData(std::floor(agora) - 1);
    EXPECT_TRUE(Json("/api/errors?day=" + ontem.toStdString())["linhas"].toArray().isEmpty());
}

TEST_P(Api, BadIdsDaysLimitsAndPathsAreRefusedWithAMessage) {
    const struct {
        const char* caminho;
        int status;
        const char* mensagem;
    } casos[] = {
        {"/api/lines/abc/boxes", 400, "Linha inválida"},
        {"/api/lines/-1/boxes", 400, "Linha inválida"},
        {"/api/lines/0/lots", 400, "Linha inválida"},
        {"/api/lines/1%20or%201=1/boxes", 400, "Linha inválida"},
        {"/api/lines/99999999999999999999/boxes", 400, "Linha inválida"},
        {"/api/lines/9/boxes", 404, "Linha não encontrada"},  // inactive
        {"/api/lines/77/lots", 404, "Linha não encontrada"},
        {"/api/lines/1/boxes?limit=-1", 400, "Limite inválido"},
        {"/api/lines/1/boxes?limit=0", 400, "Limite inválido"},
        {"/api/lines/1/boxes?limit=1000000000", 400, "Limite inválido"},
        {"/api/lines/1/boxes?limit=501", 400, "Limite inválido"},
        {"/api/lines/1/boxes?limit=2x", 400, "Limite inválido"},
        {"/api/lines/1/boxes?limit=", 400, "Limite inválido"},
        {"/api/errors?day=31/02/2026", 400, "Dia inválido"},
        {"/api/errors?day=2026-02-01", 400, "Dia inválido"},
        {"/api/errors?day=1/2/2026", 400, "Dia inválido"},
        {"/api/errors?day=01/02/2026'%20or%20'1'='1", 400, "Dia inválido"},
        {"/api/errors?day=", 400, "Dia inválido"},
        {"/api/unknown", 404, "Caminho desconhecido"},
        {"/api/lines/1", 404, "Caminho desconhecido"},
        {"/etc/passwd", 404, "Caminho desconhecido"},
        {"/../../etc/passwd", 404, "Caminho desconhecido"},
    };
    for (const auto& c : casos) {
        const QJsonObject r = Json(c.caminho, c.status);
        EXPECT_TRUE(r["erro"].toString().startsWith(QString::fromUtf8(c.mensagem)))
            << c.caminho << ": " << r["erro"].toString().toStdString();
    }
    // A limit at its bounds is taken.
    EXPECT_EQ(Json("/api/lines/1/boxes?limit=1")["caixas"].toArray().size(), 1);
    EXPECT_EQ(Json("/api/lines/1/boxes?limit=500")["caixas"].toArray().size(), 6);
}

TEST_P(Api, TheSupervisorsSessionCannotWrite) {
    supervisor::Sessao sessao(origem);
    for (const char* sql : {"delete korav_pcp.producao_automatica",
                            "update korav_pcp.linha_producao set descricao = 'X'",
                            "insert into korav_pcp.estado_estacao (estacao, id_linha_producao, "
                            "estado, desde, atualizado) values ('X', 1, 'running', sysdate, sysdate)"}) {
        db::Query q = sessao.NovaConsulta(sql);
        EXPECT_THROW(sessao.Abre(q), supervisor::Indisponivel) << sql;
    }
    // Everything is still there, and the session still reads.
    db::Query q = sessao.NovaConsulta("select count(*) n from korav_pcp.producao_automatica");
    sessao.Abre(q);
    EXPECT_EQ(q.fieldByName("n").asInteger(), 11);
    EXPECT_EQ(Json("/api/lines")["linhas"].toArray().size(), 2);
}

TEST_P(Api, AnErpWithoutTheStationsTableStillListsItsLines) {
    planta::Executa("SUPERVISOR_TESTE", "drop table korav_pcp.estado_estacao", {});
    const QJsonObject r = Json("/api/lines");
    EXPECT_EQ(r["linhas"].toArray().size(), 2);
    EXPECT_TRUE(LinhaDe(r, 1)["estacao"].isNull());
    EXPECT_EQ(LinhaDe(r, 1)["registradas"].toInt(), 3);
    EXPECT_FALSE(r["aviso"].toString().isEmpty());
}

// The totals kept between requests: a new day starts them again, and a box booked since the
// last request is counted on top of them.
TEST_P(Api, KeptTotalsStartAgainOnANewDayAndGrowWithNewBoxes) {
    supervisor::Sessao sessao(origem);
    supervisor::DiaAcumulado acumulado;
    acumulado.dia = std::floor(agora) - 1;  // yesterday's, with numbers of its own
    acumulado.ate = std::floor(agora) - 0.1;
    acumulado.porLinha[1].registradas = 500;
    QJsonObject r = supervisor::Linhas(sessao, acumulado);
    EXPECT_EQ(LinhaDe(r, 1)["registradas"].toInt(), 3);
    EXPECT_DOUBLE_EQ(acumulado.dia, std::floor(agora));

    planta::Caixa("SUPERVISOR_TESTE", 12, db::Value(1), planta::Agora("SUPERVISOR_TESTE"),
                  "Gerado Lote Entrada", 0, 1.5);
    planta::Caixa("SUPERVISOR_TESTE", 13, db::Value(1), planta::Agora("SUPERVISOR_TESTE"),
                  "ERROR_0008: Peso abaixo do permitido");
    r = supervisor::Linhas(sessao, acumulado);
    const QJsonObject um = LinhaDe(r, 1);
    EXPECT_EQ(um["registradas"].toInt(), 4);
    EXPECT_EQ(um["rejeitadas"].toInt(), 4);
    EXPECT_DOUBLE_EQ(um["quilos"].toDouble(), 35.25);
    EXPECT_EQ(um["ultimosDezMinutos"].toInt(), recentes + 2);
    EXPECT_EQ(um["principaisErros"].toArray().size(), 3);
}


INSTANTIATE_TEST_SUITE_P(Bancos, Api, ::testing::Values("arquivo", "servidor"),
                         [](const auto& i) { return i.param; });

}  // namespace
