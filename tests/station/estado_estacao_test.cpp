/*
 * Checks the row a station keeps about its own state in the ERP database, first by calling
 * EstadoEstacao directly and then through the station window that drives it. The tests write with
 * Registra, CaixaAtendida and Pulso, or by clicking the window's button, and read the row back
 * with linhaDeEstado, so they judge what was stored and not what an object remembers. No test
 * waits for time to pass: stored dates are moved back by an update and later writes are compared
 * with them. The window fixture inherits the plain one and needs its set-up to run first, because
 * the demo data goes into the database adopted there.
 */
#include "station/estado_estacao.h"

#include <gtest/gtest.h>

#include <QSysInfo>
#include <QTcpServer>
#include <QTest>
#include <cstdlib>

#include "frame/fixture.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "platform/i18n/format.h"
#include "platform/settings/settings.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"

namespace {

// Holds one stored row, with its dates as day numbers in which 1.0/24 is an hour and 1.0/1440 a
// minute. A field still at its default means that there was no row or nothing stored, so linhas
// has to be looked at to tell the two apart.
struct Linha {
    std::string estado;
    double desde = 0, atualizado = 0, ultimaCaixa = 0;
    std::string host, versao;
    int linhas = 0;  // rows of the workstation and line
};

// A missing row gives a default Linha with linhas at 0 instead of a failure, which lets a test
// assert that nothing was written yet. The dotted table name here and the korav_pcp__ name used
// with erp.exec reach the same table.
Linha linhaDeEstado(const std::string& estacao, double linha) {
    db::Query q;
    q.setSql(
        "select estado, desde, atualizado, ultima_caixa, nome_host, versao\n"
        "  from korav_pcp.estado_estacao where estacao = :e and id_linha_producao = :l");
    q.param("e").setAsString(estacao);
    q.param("l").setAsFloat(linha);
    q.open();
    Linha r;
    // The count is kept, not just the presence of a row, so a write that inserted a second row for
    // the same key would show as 2.
    r.linhas = q.recordCount();
    if (r.linhas == 0) return r;
    r.estado = q.fieldByName("estado").asString();
    r.desde = q.fieldByName("desde").asDateTime();
    r.atualizado = q.fieldByName("atualizado").asDateTime();
    r.ultimaCaixa = q.fieldByName("ultima_caixa").asDateTime();
    r.host = q.fieldByName("nome_host").asString();
    r.versao = q.fieldByName("versao").asString();
    return r;
}

// The order of the members matters: log stands before estado, whose callback appends to it, and
// erp before database, which works on the handle of erp, so each outlives its user.
class EstadoEstacaoTest : public ::testing::Test {
  protected:
    // Adopting the handle puts the queries on the same data that erp.exec changes. The session
    // user is set on that handle before any test writes.
    void SetUp() override {
        database.adopt(erp.handle);
        db::dialect::setSessionUser(erp.handle, "OPERADOR");
    }
    void TearDown() override { database.close(); }
    ErpFixture erp;
    db::Database database{"Data_Base"};
    std::vector<std::string> log;
    EstadoEstacao estado{[this](const std::string& l) { log.push_back(l); }, nullptr};
};

// The first call creates the row and the ones after it must find and change it, since the key is
// workstation plus line.
TEST_F(EstadoEstacaoTest, EachStateWritesTheOneRowOfTheWorkstationAndLine) {
    estado.Registra(EstadoEstacao::Estado::Executando, 3, "ESTACAO-A");
    Linha r = linhaDeEstado("ESTACAO-A", 3);
    ASSERT_EQ(r.linhas, 1);
    EXPECT_EQ(r.estado, "running");
    EXPECT_EQ(r.host, QSysInfo::machineHostName().toStdString());
    EXPECT_EQ(r.versao, EstadoEstacao::Versao());
    EXPECT_FALSE(r.versao.empty());
    EXPECT_EQ(r.ultimaCaixa, 0);  // no box yet
    // Day 40000 falls in 2009, so this tells a real current date from a zero or unset one without
    // tying the test to a clock.
    EXPECT_GT(r.desde, 40000);

    const struct {
        EstadoEstacao::Estado estado;
        const char* texto;
    } casos[] = {{EstadoEstacao::Estado::Parada, "stopped"},
                 {EstadoEstacao::Estado::Falhando, "failing"},
                 {EstadoEstacao::Estado::Reiniciando, "restarting"},
                 {EstadoEstacao::Estado::Suspensa, "suspended"},
                 {EstadoEstacao::Estado::Executando, "running"}};
    for (const auto& c : casos) {
        estado.Registra(c.estado, 3, "ESTACAO-A");
        r = linhaDeEstado("ESTACAO-A", 3);
        EXPECT_EQ(r.linhas, 1) << c.texto;
        EXPECT_EQ(r.estado, c.texto);
    }
    // Another line of the same workstation has its own row; the first keeps its own.
    estado.Registra(EstadoEstacao::Estado::Parada, 4, "ESTACAO-A");
    EXPECT_EQ(linhaDeEstado("ESTACAO-A", 4).estado, "stopped");
    EXPECT_EQ(linhaDeEstado("ESTACAO-A", 3).estado, "running");
    // The callback hears of trouble and recovery only, so a run of successful writes leaves it
    // silent.
    EXPECT_TRUE(log.empty());
}

// Follows the three dates separately: the start of the state, the last refresh and the last box
// each obey their own rule about when they move.
TEST_F(EstadoEstacaoTest, ARefreshKeepsTheStatesStartAndCarriesTheLastBox) {
    estado.Registra(EstadoEstacao::Estado::Executando, 3, "ESTACAO-A");
    // As if the station had been running for an hour, last refreshed 5 minutes ago.
    erp.exec(
        "update korav_pcp__estado_estacao set desde = desde - 1.0/24, "
        "atualizado = atualizado - 5.0/1440");
    // Read after the update, so the values compared below are the ones already moved back.
    const Linha antes = linhaDeEstado("ESTACAO-A", 3);
    // The row is read only after both calls, so the test fixes their joint result and not which of
    // them does the writing.
    estado.CaixaAtendida();
    estado.Pulso();
    const Linha depois = linhaDeEstado("ESTACAO-A", 3);
    EXPECT_DOUBLE_EQ(depois.desde, antes.desde);
    // The refresh was moved back 5 minutes, so a new one lands about 5 minutes after the old
    // value. Asking for more than 4 leaves a minute of slack.
    EXPECT_GT(depois.atualizado, antes.atualizado + 4.0 / 1440);
    EXPECT_NEAR(depois.ultimaCaixa, depois.atualizado, 2.0 / 1440);
    // A new state starts its own "since"; the last box stays.
    estado.Registra(EstadoEstacao::Estado::Parada, 3, "ESTACAO-A");
    const Linha parada = linhaDeEstado("ESTACAO-A", 3);
    // The old start lies an hour back. A start carried over by mistake would give a difference of
    // 0, a fresh one about 1/24, and half an hour separates the two clearly.
    EXPECT_GT(parada.desde, antes.desde + 0.5 / 24);
    EXPECT_DOUBLE_EQ(parada.ultimaCaixa, depois.ultimaCaixa);
    // A stopped station's timer does not refresh it.
    erp.exec("update korav_pcp__estado_estacao set atualizado = atualizado - 5.0/1440");
    // Kept after the second shift of 5 minutes, so even a refresh in the same second as the last
    // write would change the value.
    const double velho = linhaDeEstado("ESTACAO-A", 3).atualizado;
    estado.Pulso();
    EXPECT_DOUBLE_EQ(linhaDeEstado("ESTACAO-A", 3).atualizado, velho);
}

// Four writes fail in a row, two of them timer pulses, and together they may leave a single log
// line. Without that limit a station running all day would fill its log.
TEST_F(EstadoEstacaoTest, AnErpWithoutTheTableIsLoggedOnceAndTheStationGoesOn) {
    erp.exec("drop table korav_pcp__estado_estacao");
    estado.Registra(EstadoEstacao::Estado::Executando, 3, "ESTACAO-A");
    estado.Pulso();
    estado.Pulso();
    estado.Registra(EstadoEstacao::Estado::Parada, 3, "ESTACAO-A");
    // Asserted, not just expected, because the next line reads log[0].
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Estado da estação não registrado"), std::string::npos) << log[0];
    // The ERP's owners add the table: the next write lands and says so once.
    erp.exec(
        "create table korav_pcp__estado_estacao (estacao varchar2(60) not null, "
        "id_linha_producao number not null, estado varchar2(20) not null, desde date not null, "
        "ultima_caixa date, nome_host varchar2(100), versao varchar2(30), atualizado date not "
        "null, primary key (estacao, id_linha_producao))");
    estado.Registra(EstadoEstacao::Estado::Executando, 3, "ESTACAO-A");
    EXPECT_EQ(linhaDeEstado("ESTACAO-A", 3).estado, "running");
    // Two lines in all: the failure and the recovery, with nothing for the three failed writes in
    // between.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "Estado da estação registrado novamente");
}

// The window writes its row at start, stop, timer restart and failure, on the demo plant.
class JanelaEstadoTest : public EstadoEstacaoTest {
  protected:
    // The base set-up goes first, and the workstation name, the hooks and the port are all in
    // place before a test builds its window.
    void SetUp() override {
        EstadoEstacaoTest::SetUp();
        // The window takes its workstation name from this variable, so its rows are found under
        // ESTACAO-DEMO.
        setenv("ClientName", "ESTACAO-DEMO", 1);
        i18n::setNumberFormat({',', '.'});
        ui::clearShownBoxes();
        // Every message box is answered with Ok at once, otherwise a warning would hold the test
        // until somebody clicked.
        ui::setAnswerer([](const ui::Box&) { return ui::Result::Ok; });
        ui::setExceptionHandler(
            [this](QObject*, const std::exception& e) { erros.push_back(e.what()); });
        erp::loadDemoData(erp.handle, "X1");
        QTcpServer livre;
        ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
        const quint16 porta = livre.serverPort();
        livre.close();
        erp.exec("update korav_pcp__linha_producao set port_automatizacao = " +
                 std::to_string(porta) + " where id_linha_producao = 3");
    }
    // The exception handler captures this fixture, so it has to be taken out before the fixture is
    // destroyed.
    void TearDown() override {
        ui::setAnswerer({});
        ui::setExceptionHandler({});
        EstadoEstacaoTest::TearDown();
    }
    std::vector<std::string> erros;
};

TEST_F(JanelaEstadoTest, StartStopRestartAndFailureEachLeaveTheirState) {
    // A minute is far longer than the test, so after the failure the row stays at "restarting" and
    // no automatic start overwrites it before it is read. The reload makes the settings take in
    // the changed variable.
    setenv("KORAV_STATION_RESTART_PAUSE_MS", "60000", 1);
    settings::reload();
    TF_ProducaoAutomatizada w;
    w.show();
    const int i = w.DBLookupComboBox1->findText("LINHA 03 - ESTEIRA TORFRESMA");
    ASSERT_GE(i, 0);
    w.DBLookupComboBox1->setCurrentIndex(i);
    EXPECT_EQ(linhaDeEstado("ESTACAO-DEMO", 3).linhas, 0);  // nothing before a start

    w.btnInicio->click();
    ASSERT_NE(w.thread(), nullptr);
    EXPECT_EQ(linhaDeEstado("ESTACAO-DEMO", 3).estado, "running");

    // The 25-minute restart: stop, "restarting", then running again.
    ASSERT_TRUE(QMetaObject::invokeMethod(w.TimerThread, "timeout", Qt::DirectConnection));
    // The direct connection runs the timer's handler inside the call, so the whole restart is over
    // here and only its final state can be seen.
    ASSERT_NE(w.thread(), nullptr);
    EXPECT_EQ(linhaDeEstado("ESTACAO-DEMO", 3).estado, "running");

    // A failing cycle with the automatic restart on: failing, then waiting to restart.
    w.cbReiniciaThread->setChecked(true);
    // The run is already under way, so its own flag is set along with the check box.
    w.vReiniciaThread = true;
    // The flag goes up before the thread ends, because the window judges by it whether the end was
    // a failure or a plain stop.
    w.vErroThread = true;
    w.thread()->Terminate();
    // Waits until the thread has ended and the window has dealt with it. Read earlier, the row
    // could still say "running".
    w.AguardaFimThread();
    EXPECT_EQ(linhaDeEstado("ESTACAO-DEMO", 3).estado, "restarting");

    // The operator starts and stops it.
    w.btnInicio->click();
    // The pending automatic restart has not come due, and a start by hand goes through all the
    // same.
    EXPECT_EQ(linhaDeEstado("ESTACAO-DEMO", 3).estado, "running");
    w.btnInicio->click();
    w.AguardaFimThread();
    EXPECT_EQ(linhaDeEstado("ESTACAO-DEMO", 3).estado, "stopped");

    // Without the automatic restart a failure stays "failing".
    w.cbReiniciaThread->setChecked(false);
    w.btnInicio->click();
    w.vErroThread = true;
    w.thread()->Terminate();
    w.AguardaFimThread();
    EXPECT_EQ(linhaDeEstado("ESTACAO-DEMO", 3).estado, "failing");
    // Every start, stop and failure above changed the same row.
    EXPECT_EQ(linhaDeEstado("ESTACAO-DEMO", 3).linhas, 1);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(erros.empty()) << erros.front();
    // The environment belongs to the whole process, so the pause is removed and the settings read
    // again for the tests that follow.
    unsetenv("KORAV_STATION_RESTART_PAUSE_MS");
    settings::reload();
}

}  // namespace
