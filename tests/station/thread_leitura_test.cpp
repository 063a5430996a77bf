// The box cycle end to end on the Torfresma link: a real window (offscreen), the reading thread,
// the demo plant and the supplier's system as a loopback TCP client. Each test runs on the
// embedded file in memory and on the ERP on PostgreSQL (through the ODBC backend).
#include "station/thread_leitura.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>

#include "planta_demo.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "platform/net/server.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "station/erros.h"
#include "station/excecoes_pendentes.h"
#include "station/f_producao_automatizada.h"

namespace {

constexpr const char* kTorfresma = "LINHA 03 - ESTEIRA TORFRESMA";

class CicloTorfresma : public ::testing::TestWithParam<const char*>, protected PlantaDemo {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "servidor" && !noServidor())
            GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
        // An ephemeral port, and the supplier's system on this machine.
        exec(
            "update korav_pcp__linha_producao set port_automatizacao = 0, host_automatizacao = "
            "'127.0.0.1' where id_linha_producao = 3");
        setenv("ClientName", "ESTACAO-DEMO", 1);  // the demo workstation and its printer
        exec("update korav_pcp__parametro_balanca set porta_impressora_1 = NULL");
        ui::setAnswerer([this](const ui::Box& r) {
            avisos.push_back(r.text);
            return ui::Result::Ok;
        });
        // The label worker's operator messages (no printer on this workstation) are closed.
        ui::setModalHook([this](QDialog& d) {
            dialogos++;
            d.reject();
        });
        janela = new TF_ProducaoAutomatizada;
        janela->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        if (janela) {
            janela->close();
            delete janela;
        }
        ui::setAnswerer(nullptr);
        ui::setModalHook(nullptr);
    }
    static constexpr const char* kLeituraRecusada = "000200310000003001100004%19850g";
    // A box whose lot entry went in while the database refused its station row and the
    // exception row; the line is started again once the database takes rows (antesDeIniciar first,
    // given the entry). Returns the entry.
    double entradaSemLinhaDaEstacao(const std::function<void(double)>& antesDeIniciar = {}) {
        exec(
            "create trigger recusa_linhas before insert on korav_pcp__producao_automatica begin "
            "select raise(abort, 'recusada'); end");
        iniciaLinha(kTorfresma);
        conecta();
        const int antes = linhasProducao();
        esteira.write(kLeituraRecusada);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return janela->edtprogresso->text() == "Parado"; }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 5000));
        EXPECT_EQ(linhasProducao(), antes);
        exec("drop trigger recusa_linhas");
        esteira.abort();
        const double entrada = numero("select max(id_lote_entrada) from korav_pcp.lote_entrada");
        if (antesDeIniciar) antesDeIniciar(entrada);
        iniciaLinha(kTorfresma);
        conecta();
        return entrada;
    }
    void iniciaLinha(const char* descricao) {
        int i = janela->DBLookupComboBox1->findText(descricao);
        ASSERT_GE(i, 0);
        janela->DBLookupComboBox1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        ASSERT_TRUE(janela->btnInicio->isEnabled());
        janela->btnInicio->click();
        ASSERT_TRUE(janela->thread());
        ASSERT_TRUE(janela->ssServerAutomatizacao->isListening());
    }
    void conecta() {
        esteira.connectToHost("127.0.0.1", janela->ssServerAutomatizacao->port());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return esteira.state() == QAbstractSocket::ConnectedState; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return janela->ssServerAutomatizacao->clientCount() == 1; }, 5000));
    }
    // Sends one reading and waits for the station's answer (Windows-1252 text, no terminator).
    std::string caixa(const std::string& leitura) {
        esteira.write(net::toCp1252(leitura));
        esteira.flush();
        QByteArray resposta;
        // No answer within the limit shows as an empty reply in the caller's comparison.
        (void)QTest::qWaitFor(
            [&] {
                resposta += esteira.readAll();
                return !resposta.isEmpty();
            },
            10000);
        QTest::qWait(20);
        resposta += esteira.readAll();
        return net::fromCp1252(resposta);
    }
    int linhasProducao() {
        return int(numero("select count(*) from korav_pcp.producao_automatica"));
    }

    TF_ProducaoAutomatizada* janela = nullptr;
    QTcpSocket esteira;
    std::vector<std::string> avisos;
    int dialogos = 0;
};

INSTANTIATE_TEST_SUITE_P(Bancos, CicloTorfresma, ::testing::Values("arquivo", "servidor"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(CicloTorfresma, FirstFailingCheckDecidesEachBox) {
    iniciaLinha(kTorfresma);
    conecta();
    struct Caso {
        const char* leitura;
        std::string resposta;
    } casos[] = {
        {"000200310000003001100004%19850g", "200: Transação OK"},
        {"000200310000003000100004%19850g", "400: " + erros::ERROR_0005},
        {"000200310000003099900004%19850g", "400: " + erros::ERROR_0004},
        {"000000000000003001200004%19850g", "400: " + erros::ERROR_0001},
        {"000200310000000000000004%19850g", "400: " + erros::ERROR_0001},
        {"000200310000003001300004%00000g", "400: " + erros::ERROR_0002},
        {"000200310000003001300004%abcdeg", "400: " + erros::ERROR_0002},
        {"000200310000003001300004%30000g", "400: " + erros::ERROR_0009},
        {"000200310000003001300004%10000g", "400: " + erros::ERROR_0008},
        {"000200310000003021100004%19850g", "400: " + erros::ERROR_0018},
        {"000200310000005001100004%19850g", "400: " + erros::ERROR_0014},
        {"000200412000003011100012%11000g", "200: Transação OK"},
        {"000200412000003011200012%11270g", "200: Transação OK"},  // net 10.30: the limit books
        {"000200412000003011300012%11280g", "400: " + erros::ERROR_0015},
        {"000999999000003001400004%19850g", "400: " + erros::ERROR_0006},
        {"0002", "400: " + erros::ERROR_0001},
    };
    for (const auto& c : casos) EXPECT_EQ(caixa(c.leitura), c.resposta) << c.leitura;
    EXPECT_FALSE(janela->thread()->Finished()) << "a rejected box never stops the station";
}

TEST_P(CicloTorfresma, BookedBoxLeavesItsLotEntryAndStationRow) {
    iniciaLinha(kTorfresma);
    conecta();
    ASSERT_EQ(caixa("000200310000003001100004%19850g"), "200: Transação OK");
    const double lote = numero(
        "select id_lote_entrada from korav_pcp.producao_automatica where id_pre_etiqueta = 30011");
    ASSERT_GT(lote, 0);
    EXPECT_EQ(texto("select mensagem_erro from korav_pcp.producao_automatica where id_pre_etiqueta "
                    "= 30011"),
              "Gerado Lote Entrada");
    EXPECT_NEAR(numero("select peso from korav_pcp.lote_entrada where id_lote_entrada = " +
                       db::formatFloat(lote)),
                19.8, 1e-9);
    EXPECT_EQ(numero("select quantidade from korav_pcp.lote_entrada where id_lote_entrada = " +
                     db::formatFloat(lote)),
              4);
    EXPECT_FALSE(texto("select numero_caixa from korav_pcp.lote_entrada where id_lote_entrada = " +
                       db::formatFloat(lote))
                     .empty());
    EXPECT_EQ(texto("select usuario_criacao from korav_pcp.lote_entrada where id_lote_entrada = " +
                    db::formatFloat(lote)),
              "OPERADOR");
    // The window's day list, refreshed after the answer, shows the box first with its number.
    const QString numero = QString::fromStdString(texto(
        "select numero_caixa from korav_pcp.lote_entrada where id_lote_entrada = " +
        db::formatFloat(lote)));
    QTableWidget* grade = janela->cxGrid1DBTableView1;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return grade->rowCount() > 0 && grade->item(0, 9) &&
                   grade->item(0, 9)->text() == numero;
        },
        5000));
    if (grade->rowCount() > 0 && grade->item(0, 10)) {
        EXPECT_EQ(grade->item(0, 10)->text().toStdString(), "Gerado Lote Entrada");
    }

    // The same pre-label again, with another reading: the box is already used.
    ASSERT_EQ(caixa("000200310000003001100005%19850g"), "400: " + erros::ERROR_0005);
    EXPECT_EQ(texto("select id_pre_etiqueta from korav_pcp.producao_automatica where mensagem_erro "
                    "like 'ERROR_0005%' and string_plc = '000200310000003001100005%19850g'"),
              "30011");
}

TEST_P(CicloTorfresma, RejectedRowsCarryWhatTheBoxHad) {
    janela->cbMonitorar->setChecked(true);
    iniciaLinha(kTorfresma);
    conecta();
    ASSERT_EQ(caixa("000200310000003099900004%19850g"), "400: " + erros::ERROR_0004);
    // The station's own log says why, as its supplier was told: such a row has no line, so the
    // line's grid does not show it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return janela->mmMonitorar->toPlainText().contains(
                QString::fromStdString("Motivo: " + erros::ERROR_0004));
        },
        5000))
        << janela->mmMonitorar->toPlainText().toStdString();
    db::Query q("Data_Base");
    q.setSql("select * from korav_pcp.producao_automatica where string_plc = :s");
    q.param("s").setAsString("000200310000003099900004%19850g");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_TRUE(q.fieldByName("id_pre_etiqueta").isNull())
        << "an unknown pre-label is not referenced";
    EXPECT_TRUE(q.fieldByName("id_linha_producao").isNull());
    EXPECT_TRUE(q.fieldByName("id_lote_entrada").isNull());
    EXPECT_TRUE(q.fieldByName("id_tabela_pcp").isNull());
    EXPECT_EQ(q.fieldByName("usuario_criacao").asString(), "OPERADOR");
}

// The error row is never lost to the ERP's Oracle: its production date goes as a date (with the
// time of day the order item may carry), and a reading string longer than its column is cut to
// the column's size, whole in the monitor log.
TEST_P(CicloTorfresma, ErrorRowKeepsItsTimedDateAndAnOverlongReading) {
    if (servidor) GTEST_SKIP() << "the fixture writes the engine's day counts";
    exec(
        "update korav_pcp__item_tabela_pcp set data_producao = "
        "cast(korav_sysdate() as integer) + 0.5");
    janela->cbMonitorar->setChecked(true);
    iniciaLinha(kTorfresma);
    conecta();
    ASSERT_EQ(caixa("000200310000003001300004%30000g"), "400: " + erros::ERROR_0009);
    EXPECT_EQ(numero("select count(*) from korav_pcp.producao_automatica where "
                     "data_producao = trunc(sysdate) + 0.5 and mensagem_erro like 'ERROR_0009%'"),
              1);
    const std::string longa = "000200310000003001300004%19850g" + std::string(569, 'x');
    ASSERT_EQ(caixa(longa), "400: " + erros::ERROR_0002);
    EXPECT_EQ(texto("select string_plc from korav_pcp.producao_automatica order by "
                    "id_producao_automatica desc"),
              longa.substr(0, 400));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return janela->mmMonitorar->toPlainText().contains(QString::fromStdString(longa)); },
        5000));
    EXPECT_FALSE(janela->thread()->Finished());
}

TEST_P(CicloTorfresma, RepeatedMessageIsTakenOnceAndOtherPeersAreRefused) {
    iniciaLinha(kTorfresma);
    conecta();
    const int antes = linhasProducao();
    ASSERT_EQ(caixa("000200310000003001500004%19850g"), "200: Transação OK");
    esteira.write("000200310000003001500004%19850g");  // the same text again: ignored
    QTest::qWait(200);
    EXPECT_TRUE(esteira.readAll().isEmpty());
    EXPECT_EQ(linhasProducao(), antes + 1);

    janela->ssServerAutomatizacao->setAllowedPeer("10.1.2.3");
    QTcpSocket intruso;
    intruso.connectToHost("127.0.0.1", janela->ssServerAutomatizacao->port());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return intruso.state() == QAbstractSocket::UnconnectedState; }, 5000))
        << "a peer from another address is closed at once";
}

TEST_P(CicloTorfresma, ReadingsThatArriveWhileABoxIsHandledEachGetTheirAnswer) {
    iniciaLinha(kTorfresma);
    conecta();
    esteira.setSocketOption(QAbstractSocket::LowDelayOption, 1);  // each reading its own send
    const int antes = linhasProducao();
    for (int i = 0; i < 5; ++i) {
        esteira.write(("00020031000000300" + std::to_string(60 + i) + "00004%19850g").c_str());
        esteira.flush();
        QTest::qWait(20);
    }
    std::string respostas;
    const std::string umaResposta = "200: Transação OK";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            respostas += net::fromCp1252(esteira.readAll());
            return respostas.size() >= 5 * umaResposta.size();
        },
        20000));
    std::string esperado;
    for (int i = 0; i < 5; ++i) esperado += umaResposta;
    EXPECT_EQ(respostas, esperado);
    EXPECT_EQ(linhasProducao(), antes + 5);
}

TEST_P(CicloTorfresma, ThePeriodicRestartKeepsTheSuppliersConnection) {
    iniciaLinha(kTorfresma);
    conecta();
    ASSERT_EQ(caixa("000200310000003007000004%19850g"), "200: Transação OK");
    const auto primeira = janela->thread();
    // A reading sent right before the 25-minute restart is answered by the new thread.
    esteira.write("000200310000003007100004%19850g");
    esteira.flush();
    ASSERT_TRUE(
        QMetaObject::invokeMethod(janela->TimerThread, "timeout", Qt::DirectConnection));
    ASSERT_TRUE(janela->thread());
    EXPECT_NE(janela->thread(), primeira);
    std::string resposta;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            resposta += net::fromCp1252(esteira.readAll());
            return !resposta.empty();
        },
        10000));
    EXPECT_EQ(resposta, "200: Transação OK");
    EXPECT_EQ(esteira.state(), QAbstractSocket::ConnectedState) << "the same connection goes on";
    EXPECT_EQ(caixa("000200310000003007200004%19850g"), "200: Transação OK");
}

TEST_P(CicloTorfresma, StepFailureWritesTheExceptionRowAndStopsTheStation) {
    iniciaLinha(kTorfresma);
    conecta();
    const int antes = linhasProducao();
    esteira.write("000200310000003AB1100004%19850g");  // letters where the serial's digits go
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->edtprogresso->text() == "Parado"; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 5000));
    EXPECT_EQ(linhasProducao(), antes + 1);
    EXPECT_EQ(janela->btnInicio->text(), "Iniciar");
    EXPECT_EQ(texto("select string_plc from korav_pcp.producao_automatica order by "
                    "id_producao_automatica desc"),
              "000200310000003AB1100004%19850g");
}

// A database that refuses the box's station row after its lot entry went in: the entry stays and
// the exception row carries it, so no entry is left that no station row names.
TEST_P(CicloTorfresma, StationRowRefusedAfterTheEntryLeavesTheEntryOnTheExceptionRow) {
    if (std::string(GetParam()) == "servidor") GTEST_SKIP() << "the refusal is an embedded trigger";
    exec(
        "create trigger recusa_reserva before insert on korav_pcp__producao_automatica when "
        "new.mensagem_erro = 'Gerado Lote Entrada' begin select raise(abort, 'recusada'); end");
    iniciaLinha(kTorfresma);
    conecta();
    const double antes = numero("select nvl(max(id_lote_entrada), 0) from korav_pcp.lote_entrada");
    esteira.write("000200310000003001100004%19850g");
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->edtprogresso->text() == "Parado"; }, 10000));
    const double entrada = numero("select max(id_lote_entrada) from korav_pcp.lote_entrada");
    ASSERT_GT(entrada, antes) << "the entry went in before the refusal";
    EXPECT_EQ(
        texto("select string_plc from korav_pcp.producao_automatica where id_lote_entrada = " +
              db::formatFloat(entrada)),
        "000200310000003001100004%19850g");
}

// The database gone for the station row and for the exception row alike: the row waits, and the
// started-again station writes it before the same box comes back, which is then refused as used.
TEST_P(CicloTorfresma, ExceptionRowTheDatabaseRefusedIsWrittenBeforeTheNextBox) {
    if (std::string(GetParam()) == "servidor") GTEST_SKIP() << "the refusal is an embedded trigger";
    const int antes = linhasProducao();
    const double entrada = entradaSemLinhaDaEstacao();
    // The box fed again, weighed anew (the same text twice in a row is not taken).
    EXPECT_EQ(caixa("000200310000003001100004%19900g"), "400: " + erros::ERROR_0005)
        << "the box was booked a second time";
    EXPECT_EQ(
        texto("select string_plc from korav_pcp.producao_automatica where id_lote_entrada = " +
              db::formatFloat(entrada)),
        kLeituraRecusada);
    EXPECT_EQ(numero("select max(id_lote_entrada) from korav_pcp.lote_entrada"), entrada);
    EXPECT_EQ(linhasProducao(), antes + 2);  // the exception row, then the refused box's row
}

// The server committed the box's own row and went away before saying so: the waiting exception
// row is not written, so the entry is named once.
TEST_P(CicloTorfresma, WaitingExceptionRowIsDroppedWhenTheBoxRowWentIn) {
    if (std::string(GetParam()) == "servidor") GTEST_SKIP() << "the refusal is an embedded trigger";
    const int antes = linhasProducao();
    const double entrada = entradaSemLinhaDaEstacao([&](double e) {
        exec("insert into korav_pcp__producao_automatica (id_producao_automatica, "
             "id_linha_producao, id_pre_etiqueta, id_lote_entrada, string_plc, data_criacao) "
             "values (990001, 3, 30011, " +
             db::formatFloat(e) + ", '" + kLeituraRecusada + "', korav_sysdate())");
    });
    const std::string id = db::formatFloat(entrada);
    EXPECT_EQ(caixa("000200310000003001100004%19900g"), "400: " + erros::ERROR_0005);
    EXPECT_EQ(numero("select count(*) from korav_pcp.producao_automatica where id_lote_entrada = " +
                     id),
              1);
    EXPECT_EQ(linhasProducao(), antes + 2);  // the server's row, then the refused box's row
}

// The lot entry itself refused: the exception row names no entry, so the box is booked when it
// comes back instead of being refused as used for ever.
TEST_P(CicloTorfresma, RefusedEntryLeavesTheBoxFreeToBeBookedAgain) {
    if (std::string(GetParam()) == "servidor") GTEST_SKIP() << "the refusal is an embedded trigger";
    exec(
        "create trigger recusa_entrada before insert on korav_pcp__lote_entrada begin "
        "select raise(abort, 'recusada'); end");
    iniciaLinha(kTorfresma);
    conecta();
    esteira.write("000200310000003001100004%19850g");
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->edtprogresso->text() == "Parado"; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 5000));
    EXPECT_EQ(numero("select count(*) from korav_pcp.producao_automatica where id_pre_etiqueta = "
                     "30011 and id_lote_entrada is null"),
              1);

    exec("drop trigger recusa_entrada");
    esteira.abort();
    iniciaLinha(kTorfresma);
    conecta();
    EXPECT_EQ(caixa("000200310000003001100004%19900g"), "200: Transação OK");
}

TEST_P(CicloTorfresma, StopWhileWaitingEndsWithoutRowAndReleasesThePort) {
    iniciaLinha(kTorfresma);
    const int antes = linhasProducao();
    janela->btnInicio->click();  // Parar
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 5000));
    EXPECT_EQ(janela->edtprogresso->text(), "Parado");
    EXPECT_FALSE(janela->ssServerAutomatizacao->isListening());
    EXPECT_EQ(linhasProducao(), antes);
}

TEST_P(CicloTorfresma, NullErrorLabelFlagAbandonsTheStart) {
    exec(
        "update korav_pcp__linha_producao set imprime_etiqueta_erro = NULL where id_linha_producao "
        "= 3");
    janela->close();
    delete janela;
    janela = new TF_ProducaoAutomatizada;
    janela->show();
    QCoreApplication::processEvents();
    int i = janela->DBLookupComboBox1->findText(kTorfresma);
    janela->DBLookupComboBox1->setCurrentIndex(i);
    QCoreApplication::processEvents();
    janela->btnInicio->click();
    EXPECT_FALSE(janela->thread());
    EXPECT_EQ(janela->btnInicio->text(), "Iniciar");
}

}  // namespace

namespace {

TEST_P(CicloTorfresma, OutsideInputNeverStopsTheStationOrLosesARow) {
    iniciaLinha(kTorfresma);
    conecta();
    const int antes = linhasProducao();
    // Bytes outside ASCII: Windows-1252 text, rejected by the checks, kept as received.
    EXPECT_EQ(caixa("000200310000003001600004%19ção"), "400: " + erros::ERROR_0002);
    EXPECT_EQ(texto("select string_plc from korav_pcp.producao_automatica order by "
                    "id_producao_automatica desc"),
              "000200310000003001600004%19ção");
    // A very long text may come in several reads: each read is one message with its own outcome.
    std::string longo = "000200310000003001700004%" + std::string(64 * 1024, '7') + "g";
    esteira.write(longo.c_str());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return esteira.bytesAvailable() > 0 || esteira.waitForReadyRead(10); }, 10000));
    QTest::qWait(300);
    EXPECT_TRUE(esteira.readAll().startsWith("400: "));
    EXPECT_GT(linhasProducao(), antes + 1);
    EXPECT_FALSE(janela->thread()->Finished());

    // A peer that connects and drops, and a second peer: replies still go to the first client.
    {
        QTcpSocket passageiro;
        passageiro.connectToHost("127.0.0.1", janela->ssServerAutomatizacao->port());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return janela->ssServerAutomatizacao->clientCount() == 2; }, 5000));
        passageiro.abort();
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return janela->ssServerAutomatizacao->clientCount() == 1; }, 5000));
    QTcpSocket segundo;
    segundo.connectToHost("127.0.0.1", janela->ssServerAutomatizacao->port());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return janela->ssServerAutomatizacao->clientCount() == 2; }, 5000));
    EXPECT_EQ(caixa("000200310000003001800004%19850g"), "200: Transação OK");
    EXPECT_TRUE(segundo.readAll().isEmpty());
}

}  // namespace

namespace {

TEST_P(CicloTorfresma, BookedBoxGetsItsLabelAndAFailedLabelIsRecordedWithItsOwnRow) {
    if (servidor) GTEST_SKIP() << "the failure is made by the embedded engine's authorizer";
    QTcpServer impressora;
    ASSERT_TRUE(impressora.listen(QHostAddress::LocalHost));
    QByteArray zpl;
    QObject::connect(&impressora, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = impressora.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [&zpl, s] { zpl += s->readAll(); });
    });
    exec("update korav_pcp__parametro_balanca set porta_impressora_1 = 'tcp://127.0.0.1:" +
         std::to_string(impressora.serverPort()) + "'");
    janela->close();
    delete janela;
    janela = new TF_ProducaoAutomatizada;
    janela->show();
    QCoreApplication::processEvents();
    iniciaLinha(kTorfresma);
    conecta();

    ASSERT_EQ(caixa("000200310000003001900004%19850g"), "200: Transação OK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return zpl.contains("^XZ"); }, 10000));
    EXPECT_TRUE(zpl.contains("^XA"));
    EXPECT_FALSE(zpl.contains("<<")) << zpl.constData();
    const std::string numero = texto(
        "select le.numero_caixa from korav_pcp.lote_entrada le join korav_pcp.producao_automatica "
        "pa "
        "on pa.id_lote_entrada = le.id_lote_entrada where pa.id_pre_etiqueta = 30019");
    EXPECT_TRUE(zpl.contains(QByteArray::fromStdString(numero))) << numero;

    // A label step that fails after the box was booked: the conveyor hears both outcomes, and the
    // failure gets a row of its own next to the box's row, the station going on.
    // The layout's active flag can no longer be read: only the label step fails.
    sqlite3_set_authorizer(
        handle,
        [](void*, int acao, const char* tabela, const char* coluna, const char*, const char*) {
            return acao == SQLITE_READ && tabela && coluna &&
                           std::string(tabela) == "korav_ven__layout_exp" &&
                           std::string(coluna) == "ativo"
                       ? SQLITE_DENY
                       : SQLITE_OK;
        },
        nullptr);
    const qsizetype labelsAntes = zpl.count("^XZ");
    esteira.write("000200310000003002000004%19850g");
    QByteArray respostas;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            respostas += esteira.readAll();
            return respostas.contains("400: ");
        },
        10000));
    EXPECT_EQ(net::fromCp1252(respostas), "200: Transação OK400: " + erros::ERROR_9992);
    db::Query q("Data_Base");
    q.setSql(
        "select id_producao_automatica, mensagem_erro from korav_pcp.producao_automatica "
        "where id_pre_etiqueta = 30020 order by id_producao_automatica");
    q.open();
    // The booked row and exactly one row for the failure, naming the box's lot entry.
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName("mensagem_erro").asString(), "Gerado Lote Entrada");
    q.next();
    EXPECT_EQ(q.fieldByName("mensagem_erro").asString(), erros::ERROR_9992);
    EXPECT_EQ(PlantaDemo::numero("select count(distinct id_lote_entrada) from korav_pcp.producao_automatica "
                     "where id_pre_etiqueta = 30020"),
              1);
    QTest::qWait(200);
    EXPECT_LE(zpl.count("^XZ") - labelsAntes, 1) << "one error label at most";
    EXPECT_FALSE(janela->thread()->Finished());
    sqlite3_set_authorizer(handle, nullptr, nullptr);
}

}  // namespace

namespace {

TEST_P(CicloTorfresma, ALineWithoutAnErrorLayoutGetsALogLineInsteadOfABlockingMessage) {
    exec("update korav_pcp__linha_producao set id_layout_pre_etq_erro = NULL");
    iniciaLinha(kTorfresma);
    conecta();
    std::vector<std::string> log;
    QObject::connect(janela, &TF_ProducaoAutomatizada::linhaMonitorada,
                     [&](const QString& l) { log.push_back(l.toStdString()); });
    for (const char* leitura :
         {"000200310000003099800004%19850g", "000200310000003002100004%00000g"})
        ASSERT_EQ(caixa(leitura).substr(0, 5), "400: ") << leitura;
    EXPECT_EQ(dialogos, 0) << "no operator message holds the station";
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.find("Etiqueta de erro não impressa") != std::string::npos;
                            }),
              2);
    EXPECT_FALSE(janela->thread()->Finished());
}

}  // namespace

namespace {

TEST_P(CicloTorfresma, AfterAFailureTheStationStartsAgainAndTheSupplierKeepsItsConnection) {
    setenv("KORAV_STATION_RESTART_PAUSE_MS", "100", 1);
    settings::reload();
    iniciaLinha(kTorfresma);
    conecta();
    ASSERT_EQ(caixa("000200310000003003100004%19850g"), "200: Transação OK");
    const auto primeira = janela->thread();
    // Letters in the product: the exception row, and no answer for that box.
    const int antes = linhasProducao();
    esteira.write("0002X0310000003003200004%19850g");
    ASSERT_TRUE(QTest::qWaitFor([&] { return linhasProducao() > antes; }, 10000));
    QTest::qWait(50);
    EXPECT_TRUE(esteira.readAll().isEmpty());
    EXPECT_EQ(texto("select string_plc from korav_pcp.producao_automatica order by "
                    "id_producao_automatica desc"),
              "0002X0310000003003200004%19850g");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return janela->thread() && janela->thread() != primeira &&
                   !janela->thread()->Finished();
        },
        10000));
    EXPECT_EQ(esteira.state(), QAbstractSocket::ConnectedState) << "the same connection goes on";
    EXPECT_EQ(caixa("000200310000003003300004%19850g"), "200: Transação OK");
    unsetenv("KORAV_STATION_RESTART_PAUSE_MS");
    settings::reload();
}

}  // namespace

namespace {

// A label printer on loopback that keeps what it is sent.
struct ImpressoraDeTeste {
    QTcpServer servidor;
    QByteArray zpl;
    ImpressoraDeTeste() {
        servidor.listen(QHostAddress::LocalHost);
        QObject::connect(&servidor, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = servidor.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] { zpl += s->readAll(); });
        });
    }
    std::string porta() const { return "tcp://127.0.0.1:" + std::to_string(servidor.serverPort()); }
    int etiquetas() const { return int(zpl.count("^XZ")); }
};

// A user with lines of two companies: the first lines of the list belong to company 2, whose
// printer the window opens with; the boxes of line 3 (company 1), booked or rejected, print on
// company 1's printer.
TEST_P(CicloTorfresma, EachBoxPrintsOnItsOwnLinesCompanysPrinter) {
    if (servidor) GTEST_SKIP() << "the second company is copied with the engine's statements";
    ImpressoraDeTeste empresa1, empresa2;
    exec("insert into korav_fis__empresa (codigo_empresa, razao_social, nome_fantasia, sif) values "
         "(2, 'Frigorífico Vale Verde Ltda.', 'Vale Verde', '3131')");
    exec("insert into korav__empresas_permitidas (usuario, codigo_empresa) values ('OPERADOR', 2)");
    exec("update korav_pcp__linha_producao set codigo_empresa = 2 where id_linha_producao in (1, 2)");
    exec("create temp table pb2 as select * from korav_pcp__parametro_balanca "
         "where id_parametro_balanca = 1");
    exec("update pb2 set id_parametro_balanca = 2, codigo_empresa = 2, porta_impressora_1 = '" +
         empresa2.porta() + "'");
    exec("insert into korav_pcp__parametro_balanca select * from pb2");
    exec("update korav_pcp__parametro_balanca set porta_impressora_1 = '" + empresa1.porta() +
         "' where codigo_empresa = 1");
    janela->close();
    delete janela;
    janela = new TF_ProducaoAutomatizada;
    janela->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(janela->DBLookupComboBox1->itemText(0).toStdString(),
              "LINHA 01 - ESTEIRA ASUAN (OPC)");
    iniciaLinha(kTorfresma);
    conecta();

    ASSERT_EQ(caixa("000200310000003001900004%19850g"), "200: Transação OK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return empresa1.etiquetas() == 1; }, 10000));
    // A box without weight: its error label follows its line too.
    ASSERT_EQ(caixa("000200310000003002000004%00000g"), "400: " + erros::ERROR_0002);
    ASSERT_TRUE(QTest::qWaitFor([&] { return empresa1.etiquetas() == 2; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(empresa2.etiquetas(), 0) << empresa2.zpl.constData();
}

}  // namespace

namespace {

// The station closed while the database refused the rows: its waiting row is in the local file,
// and the next window reads it back and writes it as soon as the station starts, before any box.
TEST_P(CicloTorfresma, WaitingExceptionRowOutlivesItsWindowInTheLocalFile) {
    if (servidor) GTEST_SKIP() << "the refusal is an embedded trigger";
    exec(
        "create trigger recusa_linhas before insert on korav_pcp__producao_automatica begin "
        "select raise(abort, 'recusada'); end");
    iniciaLinha(kTorfresma);
    conecta();
    esteira.write(kLeituraRecusada);
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->edtprogresso->text() == "Parado"; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 5000));
    const double entrada = numero("select max(id_lote_entrada) from korav_pcp.lote_entrada");
    const auto guardadas = excecoes_pendentes::Le();
    ASSERT_EQ(guardadas.linhas.size(), 1u);
    EXPECT_EQ(excecoes_pendentes::Entrada(guardadas.linhas[0]), entrada);
    esteira.abort();
    janela->close();
    delete janela;  // the host closed: nothing of the window is left in memory
    janela = nullptr;

    exec("drop trigger recusa_linhas");
    const std::string nomeada =
        "select count(*) from korav_pcp.producao_automatica where id_lote_entrada = " +
        db::formatFloat(entrada);
    janela = new TF_ProducaoAutomatizada;
    janela->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(numero(nomeada), 0);
    iniciaLinha(kTorfresma);
    ASSERT_TRUE(QTest::qWaitFor([&] { return numero(nomeada) == 1; }, 10000))
        << "written when the station started";
    EXPECT_EQ(texto("select string_plc from korav_pcp.producao_automatica where id_lote_entrada "
                    "= " +
                    db::formatFloat(entrada)),
              kLeituraRecusada);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return !QFile::exists(QString::fromStdString(excecoes_pendentes::Arquivo())); }, 5000))
        << "the written row leaves the file";
    conecta();
    EXPECT_EQ(caixa("000200310000003001100004%19900g"), "400: " + erros::ERROR_0005)
        << "the box was booked a second time";
}

// A file of waiting rows damaged while the host was down: the window names the line it cannot
// read in the log, and a row it can read whose entry is already named is not written again.
TEST_P(CicloTorfresma, ADamagedFileOfWaitingRowsIsNamedAndNoEntryIsNamedTwice) {
    if (servidor) GTEST_SKIP() << "the refusal is an embedded trigger";
    const double entrada = entradaSemLinhaDaEstacao();
    const std::string nomeada =
        "select count(*) from korav_pcp.producao_automatica where id_lote_entrada = " +
        db::formatFloat(entrada);
    ASSERT_TRUE(QTest::qWaitFor([&] { return numero(nomeada) == 1; }, 10000));
    // The same row again, as a host killed before it took the row out would leave it, and the
    // half of another one.
    const QString arquivo = QString::fromStdString(excecoes_pendentes::Arquivo());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(arquivo); }, 5000))
        << "the written row left the file";
    db::Query q("Data_Base");
    q.setSql(
        "select id_linha_producao, id_pre_etiqueta, id_lote_entrada, string_plc, mensagem_erro "
        "from korav_pcp.producao_automatica where id_lote_entrada = " +
        db::formatFloat(entrada));
    q.open();
    excecoes_pendentes::Linha copia;
    for (int c = 0; c < q.fieldCount(); ++c) {
        db::Param p(q.field(c).name());
        p.setDataType(c < 3 ? db::DataType::Float : db::DataType::String);
        p.setValue(q.field(c).value());
        copia.push_back(p);
    }
    const std::string cortada = excecoes_pendentes::ParaTexto(copia).substr(0, 50);
    esteira.abort();
    janela->close();
    delete janela;
    janela = nullptr;
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(excecoes_pendentes::ParaTexto(copia) + "\n" + cortada));
    }

    QStringList log;
    QObject escuta;  // goes before log does, and the connection with it
    janela = new TF_ProducaoAutomatizada;
    QObject::connect(janela, &TF_ProducaoAutomatizada::linhaMonitorada, &escuta,
                     [&](const QString& l) { log << l; });
    janela->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.filter("ilegível").isEmpty(); }, 5000))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("ilegível").first().contains(QString::fromStdString(cortada)));
    EXPECT_TRUE(QFile::exists(arquivo + ".ilegivel"));
    iniciaLinha(kTorfresma);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.filter("dispensada").isEmpty(); }, 10000))
        << "the row already named is not written twice";
    EXPECT_EQ(numero(nomeada), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(arquivo); }, 5000));
}

}  // namespace
