// The Aplipack link end to end: the supplier's server on loopback sends one message per box to
// the station, which connects to it as the line says; the outcome is read from the station rows.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <algorithm>
#include <QTcpSocket>
#include <QTest>

#include "planta_demo.h"
#include "platform/ui/messagebox.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"

namespace {

class Aplipack : public ::testing::Test, protected PlantaDemo {
  protected:
    void SetUp() override {
        // Without a port given, the system picks a free one. Listening comes first because the
        // line's row below needs the number.
        ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
        exec(
            "update korav_pcp__linha_producao set host_automatizacao = '127.0.0.1', "
            "port_automatizacao = " +
            std::to_string(servidor.serverPort()) + " where id_linha_producao = 2");
        // Message boxes are answered Ok and other modal dialogs are rejected, so none of them
        // blocks the test waiting for a person.
        ui::setAnswerer([](const ui::Box&) { return ui::Result::Ok; });
        ui::setModalHook([](QDialog& d) { d.reject(); });
        // Built after the line's row is updated, so the window finds the test server's address
        // there.
        janela = new TF_ProducaoAutomatizada;
        janela->show();
        QCoreApplication::processEvents();
        janela->DBLookupComboBox1->setCurrentIndex(
            janela->DBLookupComboBox1->findText("LINHA 02 - ESTEIRA APLIPACK"));
        QCoreApplication::processEvents();
        janela->btnInicio->click();
        ASSERT_TRUE(janela->thread());
        // The station connects from its own side, so the test waits until the connection is there
        // to be taken. The socket belongs to servidor and is not deleted in TearDown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return servidor.hasPendingConnections(); }, 5000));
        estacao = servidor.nextPendingConnection();
    }
    void TearDown() override {
        // The window goes first, while the answerer and the hook are still set, so a dialog raised
        // on closing is still answered.
        janela->close();
        delete janela;
        ui::setAnswerer(nullptr);
        ui::setModalHook(nullptr);
    }
    int linhas() { return int(numero("select count(*) from korav_pcp.producao_automatica")); }
    // Sends one message and returns the station row it left (string_plc, mensagem_erro).
    std::pair<std::string, std::string> caixa(const char* mensagem) {
        // Counted before the message is written, so a row that comes quickly is still seen as new.
        const int antes = linhas();
        estacao->write(mensagem);
        estacao->flush();
        // On a timeout the caller gets "(no row)" in place of the message, and its comparison
        // fails with a readable text.
        if (!QTest::qWaitFor([&] { return linhas() > antes; }, 10000)) return {"", "(no row)"};
        QTest::qWait(50);
        // Two separate queries each take the newest row. They speak of the same box only while no
        // other message is on its way, so caixa() must not be mixed with unfinished writes.
        return {texto("select string_plc from korav_pcp.producao_automatica order by "
                      "id_producao_automatica desc"),
                texto("select mensagem_erro from korav_pcp.producao_automatica order by "
                      "id_producao_automatica desc")};
    }

    QTcpServer servidor;
    QTcpSocket* estacao = nullptr;
    TF_ProducaoAutomatizada* janela = nullptr;
};

TEST_F(Aplipack, EachMessageIsOneBoxAndARepeatIsIgnored) {
    const auto boa = caixa("APE200011 100205006 19.40");
    // The message splits into AP, E200011, product 100205, 006 pieces and 19.40 kg. The reading is
    // the product in nine digits, pre-label id 20011 in ten, R1 and the pieces, then the weight as
    // 19400 g.
    EXPECT_EQ(boa.first, "0001002050000020011R1006%19400g");
    EXPECT_EQ(boa.second, "Gerado Lote Entrada");

    const int antes = linhas();
    // Written directly, because caixa() would wait its full ten seconds for a row that must not
    // come.
    estacao->write("APE200011 100205006 19.40");  // the same message again
    QTest::qWait(300);
    EXPECT_EQ(linhas(), antes);

    const auto naoLida = caixa("AP NO LEIDO 100205006 19.40");
    EXPECT_EQ(naoLida.second, erros::ERROR_0023);
    EXPECT_EQ(naoLida.first, "AP NO LEIDO 100205006 19.40") << "the raw message is the reading";

    EXPECT_EQ(caixa("APE299999 100205006 19.40").second, erros::ERROR_0004);
    EXPECT_EQ(caixa("AP000000 100205006 19.40").second, erros::ERROR_0004)
        << "seven characters: \"000000 \" is not the empty identifier";
    // A blank weight is an ordinary rejection with its own code, unlike the malformed number of
    // the next test, which ends the thread.
    EXPECT_EQ(caixa("APE200012 100205006      ").second, erros::ERROR_0002);
    EXPECT_EQ(caixa("APE500011 100205006 19.40").second, erros::ERROR_0014);
    // None of the rejections above stops the reading thread.
    EXPECT_FALSE(janela->thread()->Finished());
}

TEST_F(Aplipack, AWeightThatIsNotANumberEndsTheThreadWithItsRow) {
    const int antes = linhas();
    estacao->write("APE200013 100205006 1X.40");
    // The window's thread() turns null once the thread has ended, so that is the sign to wait for
    // before counting the rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 10000));
    EXPECT_EQ(linhas(), antes + 1);
    EXPECT_EQ(janela->edtprogresso->text(), "Parado");
}

}  // namespace

namespace {

TEST_F(Aplipack, AServerThatDropsAndComesBackIsConnectedAgainWithoutTouchingTheStation) {
    ASSERT_EQ(caixa("APE200021 100205006 19.40").second, "Gerado Lote Entrada");
    std::vector<QString> log;
    QObject::connect(janela, &TF_ProducaoAutomatizada::linhaMonitorada,
                     [&](const QString& l) { log.push_back(l); });
    // Kept before close(), after which the server no longer reports a port. The line's row still
    // names this one, so the server must come back on it.
    const quint16 porta = servidor.serverPort();
    // The supplier's server goes down for a while, then comes back on the same port.
    servidor.close();
    // Closing the server only stops new connections; the open one has to be dropped separately.
    estacao->abort();
    QTest::qWait(1500);
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost, porta));
    ASSERT_TRUE(QTest::qWaitFor([&] { return servidor.hasPendingConnections(); }, 10000));
    // The old socket is dead, so caixa() must write to the new one from here on.
    estacao = servidor.nextPendingConnection();
    EXPECT_EQ(caixa("APE200022 100205006 19.40").second, "Gerado Lote Entrada");
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const QString& l) { return l.contains("perdida"); }),
              1)
        << "one log line per episode, not one per attempt";
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const QString& l) { return l.contains("restabelecida"); }),
              1);
    EXPECT_FALSE(janela->thread()->Finished());
}

}  // namespace

namespace {

TEST_F(Aplipack, MessagesThatArriveWhileTheStationLabelsABoxWaitTheirTurn) {
    // A printer that takes the labels, and the pause after each label the applicator needs: a
    // box takes the station longer than the supplier's 100 ms between boxes.
    QTcpServer impressora;
    ASSERT_TRUE(impressora.listen(QHostAddress::LocalHost));
    int etiquetas = 0;
    QObject::connect(&impressora, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = impressora.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [&etiquetas, s] {
            // ^XZ ends a ZPL label, so this counts labels and not reads, which may carry several.
            etiquetas += int(s->readAll().count("^XZ"));
        });
    });
    setenv("ClientName", "ESTACAO-DEMO", 1);
    exec("update korav_pcp__parametro_balanca set porta_impressora_1 = 'tcp://127.0.0.1:" +
         std::to_string(impressora.serverPort()) + "'");
    // The window from SetUp was started before the printer and ClientName were set, so a new one
    // is built and started through the same steps.
    janela->close();
    delete janela;
    janela = new TF_ProducaoAutomatizada;
    janela->show();
    QCoreApplication::processEvents();
    janela->DBLookupComboBox1->setCurrentIndex(
        janela->DBLookupComboBox1->findText("LINHA 02 - ESTEIRA APLIPACK"));
    QCoreApplication::processEvents();
    janela->btnInicio->click();
    ASSERT_TRUE(janela->thread());
    ASSERT_TRUE(QTest::qWaitFor([&] { return servidor.hasPendingConnections(); }, 5000));
    estacao = servidor.nextPendingConnection();
    // The server can accept before the station's own socket reports the connection, so both ends
    // are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->ssClientAutomatizacao->state() ==
                                             QAbstractSocket::ConnectedState; },
                                5000));

    estacao->setSocketOption(QAbstractSocket::LowDelayOption, 1);  // each message its own send
    const int antes = linhas();
    for (int i = 0; i < 20; ++i) {
        // Numbers 31 to 50 give E200031 to E200050, the ids 20031 to 20050 queried below. All
        // differ, since a repeat would be ignored.
        estacao->write(("APE2000" + std::to_string(31 + i) + " 100205006 19.40").c_str());
        estacao->flush();
        QTest::qWait(100);
    }
    // Waits for at least 20 rows, then a little longer, so that a surplus row would show in the
    // exact count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linhas() >= antes + 20; }, 60000))
        << linhas() - antes << " rows";
    QTest::qWait(200);
    EXPECT_EQ(linhas(), antes + 20);
    EXPECT_EQ(numero("select count(*) from korav_pcp.producao_automatica where id_pre_etiqueta "
                     "between 20031 and 20050 and mensagem_erro = 'Gerado Lote Entrada'"),
              20)
        << "every box booked, in its own row";
    EXPECT_TRUE(QTest::qWaitFor([&] { return etiquetas == 20; }, 10000)) << etiquetas;
    EXPECT_FALSE(janela->thread()->Finished());
    // The environment belongs to the whole process, so the name would otherwise reach the tests
    // that follow.
    unsetenv("ClientName");
}

}  // namespace

namespace {

TEST_F(Aplipack, TenThousandMessagesAtOnceNeverGrowTheQueuePastItsBound) {
    estacao->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    for (int i = 0; i < 10000; ++i)
        estacao->write(("APE2" + QString::number(100 + i % 100).rightJustified(5, '0') +
                        " 100205006 19.40")
                           .toLatin1());
    estacao->flush();
    // Reads cut the flood anywhere: a piece whose weight is no number ends the thread with its
    // row, as any such message does. The queue never holds more than its bound meanwhile.
    size_t maior = 0;
    // Watches the queue for three seconds: the condition never holds, so the wait always runs out.
    (void)QTest::qWaitFor(
        [&] {
            // The condition is evaluated again and again between rounds of events, so this keeps
            // the largest size sampled.
            maior = std::max(maior, janela->vRetornossClientAutomatizacao.size());
            return false;
        },
        3000);
    EXPECT_LE(maior, TF_ProducaoAutomatizada::kMensagensEsteira);
    // Shows that the station was working through the flood, so the bound was not kept merely by an
    // idle queue.
    EXPECT_GT(linhas(), 0);
}

}  // namespace

namespace {

TEST_F(Aplipack, ThePeriodicRestartKeepsTheConnectionAndLosesNoBox) {
    estacao->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const auto primeira = janela->thread();
    for (int i = 0; i < 20; ++i) {
        estacao->write(("APE2000" + std::to_string(61 + i) + " 100205006 19.40").c_str());
        estacao->flush();
        QTest::qWait(100);
        // The 25-minute restart comes while the supplier keeps sending.
        if (i == 5) {
            // Fires the timer's signal by hand instead of waiting for it. The direct call runs it
            // at once, after the sixth box (E200066) and before the seventh is written.
            ASSERT_TRUE(QMetaObject::invokeMethod(janela->TimerThread, "timeout",
                                                  Qt::DirectConnection));
        }
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return numero("select count(*) from korav_pcp.producao_automatica where "
                          "id_pre_etiqueta between 20061 and 20080 and mensagem_erro = 'Gerado "
                          "Lote Entrada'") == 20;
        },
        30000))
        << "every box booked";
    // Checked first, because a null thread would also differ from primeira and pass the next line.
    ASSERT_TRUE(janela->thread());
    EXPECT_NE(janela->thread(), primeira) << "the station was restarted";
    // Seen from the server's side: the socket accepted in SetUp is still open, and no second
    // connection waits beside it.
    EXPECT_EQ(estacao->state(), QAbstractSocket::ConnectedState) << "the same connection goes on";
    EXPECT_FALSE(servidor.hasPendingConnections()) << "the station never connected again";
}

}  // namespace
