// What operators and devices really do to a running station, on each conveyor channel: starts and
// stops by click, F10, the restart timer and double clicks, a second window opened and closed,
// clicks arriving while a start shows a warning. Never more than one reading thread per window,
// every window closes, and the station still books afterwards.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "planta_demo.h"
#include "platform/i18n/format.h"
#include "sim/wtclient/fake_opc.h"
#include "platform/net/server.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"
#include "support/pty.h"

namespace {

enum class Esteira { Torfresma, Aplipack, Asuan, Serial };

// Each channel's name and the demo line that uses it.
struct Canal {
    const char* nome;
    const char* linha;
};
Canal DoCanal(Esteira e) {
    switch (e) {
        case Esteira::Torfresma:
            return {"Torfresma", "LINHA 03 - ESTEIRA TORFRESMA"};
        case Esteira::Aplipack:
            return {"Aplipack", "LINHA 02 - ESTEIRA APLIPACK"};
        case Esteira::Asuan:
            return {"Asuan", "LINHA 01 - ESTEIRA ASUAN (OPC)"};
        case Esteira::Serial:
            break;
    }
    return {"Serial", "LINHA 04 - LEITOR SERIAL E BALANÇA"};
}

void tecla(QWidget& w, int key, bool repeticao = false) {
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeticao);
    QCoreApplication::sendEvent(&w, &ev);
}

// A window on the demo plant with the fake peer of one conveyor channel.
class Estacao : public ::testing::TestWithParam<Esteira>, protected PlantaDemo {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pasta.isValid());
        setenv("ClientName", "ESTACAO-DEMO", 1);
        setenv("TMPDIR", pasta.path().toLocal8Bit().constData(), 1);
        exec("update korav_pcp__parametro_balanca set porta_impressora_1 = NULL");
        i18n::setNumberFormat({',', '.'});
        switch (GetParam()) {
            case Esteira::Torfresma:
                exec(
                    "update korav_pcp__linha_producao set port_automatizacao = 0, "
                    "host_automatizacao = '127.0.0.1' where id_linha_producao = 3");
                break;
            case Esteira::Aplipack:
                ASSERT_TRUE(aplipack.listen(QHostAddress::LocalHost));
                QObject::connect(&aplipack, &QTcpServer::newConnection, [this] {
                    while (QTcpSocket* s = aplipack.nextPendingConnection()) cliente = s;
                });
                exec(
                    "update korav_pcp__linha_producao set host_automatizacao = '127.0.0.1', "
                    "port_automatizacao = " +
                    std::to_string(aplipack.serverPort()) + " where id_linha_producao = 2");
                break;
            case Esteira::Asuan:
                // The PLC: the same library the station loads beside the executable, held open
                // so the boxes queued here survive the station's restarts.
                plc = dlopen((QCoreApplication::applicationDirPath() + "/WTClient.DLL")
                                 .toLocal8Bit()
                                 .constData(),
                             RTLD_NOW | RTLD_LOCAL);
                ASSERT_NE(plc, nullptr) << dlerror();
                reinterpret_cast<KoravFakeOPC_ResetFn>(dlsym(plc, "KoravFakeOPC_Reset"))();
                break;
            case Esteira::Serial:
                leitor = std::make_unique<support::Pty>();
                balanca = std::make_unique<support::Pty>();
                setenv("KORAV_PORTS_COM3", leitor->slavePath().c_str(), 1);
                setenv("KORAV_PORTS_COM4", balanca->slavePath().c_str(), 1);
                exec(
                    "update korav_pcp__linha_producao set timeout_pesagem = 200 where "
                    "id_linha_producao = 4");
                break;
        }
        setenv("KORAV_STATION_RESTART_PAUSE_MS", "100", 1);
        settings::reload();
        ui::setAnswerer([this](const ui::Box& b) {
            avisos.push_back(b.text);
            if (duranteAviso) duranteAviso();
            return ui::Result::Ok;
        });
        ui::setModalHook([](QDialog& d) { d.reject(); });
        janela = abre();
        QObject::connect(janela, &TF_ProducaoAutomatizada::linhaMonitorada,
                         [this](const QString& l) { log.push_back(l.toStdString()); });
    }
    // The monitor log's last lines, for a failure's message.
    std::string fimDoLog() const {
        std::string s;
        for (size_t i = log.size() > 15 ? log.size() - 15 : 0; i < log.size(); ++i)
            s += "\n  " + log[i];
        return s;
    }
    void TearDown() override {
        if (janela) fecha(janela);
        ui::setAnswerer(nullptr);
        ui::setModalHook(nullptr);
        unsetenv("KORAV_PORTS_COM3");
        unsetenv("KORAV_PORTS_COM4");
        unsetenv("TMPDIR");
        unsetenv("KORAV_STATION_RESTART_PAUSE_MS");
        settings::reload();
        if (plc) dlclose(plc);
    }

    TF_ProducaoAutomatizada* abre() {
        auto* w = new TF_ProducaoAutomatizada;
        w->show();
        QCoreApplication::processEvents();
        const int i = w->DBLookupComboBox1->findText(QString::fromUtf8(DoCanal(GetParam()).linha));
        EXPECT_GE(i, 0);
        w->DBLookupComboBox1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        return w;
    }
    // Closing waits for the reading thread: nothing of the window may be left running after it.
    void fecha(TF_ProducaoAutomatizada* w) {
        w->close();
        EXPECT_FALSE(w->thread()) << "a closed window keeps no reading thread";
        EXPECT_EQ(w->LeiturasVivas(), 0);
        delete w;
    }
    bool rodando() const { return janela->btnInicio->text() == "Parar"; }

    // The Aplipack server's end of the station's current connection is the test's `cliente`.
    bool conexaoAtual() {
        QTcpSocket* const estacao = janela->ssClientAutomatizacao;
        return QTest::qWaitFor(
            [&] {
                return cliente && estacao->state() == QAbstractSocket::ConnectedState &&
                       cliente->state() == QAbstractSocket::ConnectedState &&
                       cliente->peerPort() == estacao->localPort();
            },
            5000);
    }
    // One good box through the channel's peer; true when it was booked.
    bool caixaBoa(int n) {
        const int antes = int(numero(
            "select count(*) from korav_pcp.producao_automatica where mensagem_erro = 'Gerado "
            "Lote Entrada'"));
        switch (GetParam()) {
            case Esteira::Torfresma: {
                QTcpSocket esteira;
                esteira.connectToHost("127.0.0.1", janela->ssServerAutomatizacao->port());
                if (!esteira.waitForConnected(5000)) return false;
                esteira.write(net::toCp1252("0002003100000030" + std::to_string(100 + n) +
                                            "00004%19850g"));
                esteira.flush();
                QByteArray resposta;
                if (!QTest::qWaitFor(
                        [&] {
                            resposta += esteira.readAll();
                            return !resposta.isEmpty();
                        },
                        10000))
                    return false;
                break;
            }
            case Esteira::Aplipack: {
                if (!conexaoAtual()) return false;
                cliente->write(QByteArray("APE2") + QByteArray::number(100 + n).rightJustified(5, '0') +
                               " 100205006 19.40");
                cliente->flush();
                break;
            }
            case Esteira::Asuan: {
                auto enfileira =
                    reinterpret_cast<KoravFakeOPC_QueueBoxFn>(dlsym(plc, "KoravFakeOPC_QueueBox"));
                if (!enfileira) return false;
                enfileira(("0001001010000010" + std::to_string(100 + n) + "00010%18150g").c_str());
                break;
            }
            case Esteira::Serial: {
                const std::string codigo = "000300501" +
                                           QString::number(40000 + 100 + n)
                                               .rightJustified(10, '0')
                                               .toStdString() +
                                           "00010%";
                if (!aguardaLeitor()) return false;
                // The scale keeps sending while the box sits on it.
                std::atomic<bool> parar{false};
                std::thread escala([&] {
                    while (!parar) {
                        balanca->write("\x02" "006000 E\x03");
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                });
                QTest::qWait(50);
                leitor->write(codigo + "\r");
                const bool ok = QTest::qWaitFor(
                    [&] {
                        return numero("select count(*) from korav_pcp.producao_automatica where "
                                      "mensagem_erro = 'Gerado Lote Entrada'") > antes;
                    },
                    10000);
                parar = true;
                escala.join();
                return ok;
            }
        }
        return QTest::qWaitFor(
            [&] {
                return numero("select count(*) from korav_pcp.producao_automatica where "
                              "mensagem_erro = 'Gerado Lote Entrada'") > antes;
            },
            10000);
    }

    // One message the cycle cannot go on with (a product or serial that is not a number);
    // returns once its exception row is written.
    bool mensagemRuim(int n) {
        falhou = janela->thread();
        const double antes = numero("select count(*) from korav_pcp.producao_automatica");
        switch (GetParam()) {
            case Esteira::Torfresma: {
                QTcpSocket esteira;
                esteira.connectToHost("127.0.0.1", janela->ssServerAutomatizacao->port());
                if (!esteira.waitForConnected(5000)) return false;
                esteira.write("00020X3100000030" + QByteArray::number(150 + n) + "00004%19850g");
                esteira.flush();
                esteira.waitForBytesWritten(1000);
                break;
            }
            case Esteira::Aplipack: {
                if (!conexaoAtual()) return false;
                cliente->write(QByteArray("APE2") +
                               QByteArray::number(150 + n).rightJustified(5, '0') +
                               " 1002X5006 19.40");
                cliente->flush();
                break;
            }
            case Esteira::Asuan: {
                auto enfileira =
                    reinterpret_cast<KoravFakeOPC_QueueBoxFn>(dlsym(plc, "KoravFakeOPC_QueueBox"));
                enfileira(("00010X1010000010" + std::to_string(150 + n) + "00010%18150g").c_str());
                break;
            }
            case Esteira::Serial:
                if (!aguardaLeitor()) return false;
                leitor->write("000300501000004X" + std::to_string(150 + n) + "00010%\r");
                break;
        }
        return QTest::qWaitFor(
            [&] { return numero("select count(*) from korav_pcp.producao_automatica") > antes; },
            10000);
    }
    // A code read while the station is busy with a box is dropped when its next cycle begins:
    // wait until the cycle has begun and waits for the reader.
    bool aguardaLeitor() {
        const bool ok = QTest::qWaitFor(
            [&] {
                return !log.empty() && log.back().ends_with(": ZeraVariaveisThread");
            },
            10000);
        QTest::qWait(20);
        return ok;
    }
    // The station is running a reading thread again.
    bool voltou() {
        return QTest::qWaitFor(
            [&] { return rodando() && janela->thread() && janela->thread() != falhou; }, 10000);
    }
    std::shared_ptr<TThreadLeitura> falhou;  // the thread a bad message was sent to

    QTemporaryDir pasta;
    void* plc = nullptr;
    QTcpServer aplipack;
    QTcpSocket* cliente = nullptr;
    std::unique_ptr<support::Pty> leitor, balanca;
    TF_ProducaoAutomatizada* janela = nullptr;
    std::vector<std::string> avisos, log;
    std::function<void()> duranteAviso;
};

TEST_P(Estacao, StartsAndStopsOfEveryKindNeverRunTwoThreads) {
    constexpr int kRodadas = 200;
    for (int r = 0; r < kRodadas; ++r) {
        switch (r % 5) {
            case 0:
                janela->btnInicio->click();
                break;
            case 1:
                tecla(*janela, Qt::Key_F10);
                break;
            case 2:
                // A double click: both presses are queued before the first is handled.
                QMetaObject::invokeMethod(janela->btnInicio, "click", Qt::QueuedConnection);
                QMetaObject::invokeMethod(janela->btnInicio, "click", Qt::QueuedConnection);
                break;
            case 3:
                if (rodando()) {
                    // The 25-minute restart, many times in a row.
                    janela->TimerThread->setInterval(1);
                    QTest::qWait(15);
                    janela->TimerThread->setInterval(1500000);
                }
                janela->btnInicio->click();
                break;
            case 4: {
                // Another station window opened and closed while this one may run.
                TF_ProducaoAutomatizada* outra = abre();
                fecha(outra);
                tecla(*janela, Qt::Key_F10);
                break;
            }
        }
        QTest::qWait(2);
        ASSERT_LE(janela->PicoLeiturasVivas(), 1) << "round " << r;
        ASSERT_LE(janela->LeiturasVivas(), 1) << "round " << r;
    }
    if (!rodando()) janela->btnInicio->click();
    ASSERT_TRUE(rodando());
    ASSERT_TRUE(janela->thread());
    EXPECT_TRUE(caixaBoa(1)) << "the station books after the storm"
                             << (avisos.empty() ? "" : ": " + avisos.back());
    EXPECT_LE(janela->PicoLeiturasVivas(), 1);
}

TEST_P(Estacao, FHeldDownIsOnePressAndClicksDuringAStartAreRefused) {
    tecla(*janela, Qt::Key_F10);
    for (int i = 0; i < 20; ++i) tecla(*janela, Qt::Key_F10, true);
    QTest::qWait(20);
    EXPECT_TRUE(rodando());
    // A start that shows a warning (its device is refused): the operator clicks and presses F10
    // while the box is up, and the host closes the window.
    tecla(*janela, Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 5000));
    int recusas = 0;
    duranteAviso = [&] {
        const bool antes = rodando();
        janela->btnInicio->click();
        tecla(*janela, Qt::Key_F10);
        recusas += rodando() == antes ? 1 : 0;
        janela->close();
    };
    QTcpServer ocupada;
    switch (GetParam()) {
        case Esteira::Torfresma:
            ASSERT_TRUE(ocupada.listen(QHostAddress::Any));
            exec("update korav_pcp__linha_producao set port_automatizacao = " +
                 std::to_string(ocupada.serverPort()) + " where id_linha_producao = 3");
            break;
        case Esteira::Aplipack:
            aplipack.close();
            break;
        case Esteira::Asuan:
            exec("update korav_pcp__parametro_balanca set plc_tag_server = 'Outro.Servidor'");
            break;
        case Esteira::Serial:
            exec("update korav_pcp__parametro_balanca set porta_leitor = 'COM19'");
            break;
    }
    const size_t avisosAntes = avisos.size();
    janela->btnInicio->click();
    ASSERT_GT(avisos.size(), avisosAntes) << "the start warned";
    EXPECT_GT(recusas, 0);
    EXPECT_LE(janela->PicoLeiturasVivas(), 1);
    // The close asked during the start takes place once the start is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->isVisible(); }, 10000));
    EXPECT_FALSE(janela->thread());
    EXPECT_EQ(janela->LeiturasVivas(), 0);
}

TEST_P(Estacao, ABadMessageLeavesItsRowAndTheStationStartsAgainByItself) {
    janela->btnInicio->click();
    ASSERT_TRUE(rodando());
    ASSERT_TRUE(caixaBoa(1));
    ASSERT_TRUE(mensagemRuim(1)) << "the bad message's row" << fimDoLog();
    ASSERT_TRUE(voltou()) << "the station runs again without a click" << fimDoLog();
    EXPECT_TRUE(caixaBoa(2)) << fimDoLog();
    EXPECT_TRUE(caixaBoa(3)) << fimDoLog();
    EXPECT_LE(janela->PicoLeiturasVivas(), 1);
}

TEST_P(Estacao, RepeatedFailuresLeaveTheStationStoppedSayingWhy) {
    janela->btnInicio->click();
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(mensagemRuim(i)) << i << fimDoLog();
        ASSERT_TRUE(voltou()) << i << fimDoLog();
    }
    ASSERT_TRUE(mensagemRuim(5)) << fimDoLog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 5000));
    QTest::qWait(500);
    EXPECT_FALSE(janela->thread()) << "no restart after five failures in a minute";
    EXPECT_EQ(janela->btnInicio->text(), "Iniciar");
    EXPECT_TRUE(janela->lblAviso->isVisible());
    EXPECT_TRUE(janela->lblAviso->text().contains("Reinício automático suspenso"));
    // The operator's start works.
    janela->btnInicio->click();
    ASSERT_TRUE(rodando());
    EXPECT_FALSE(janela->lblAviso->isVisible());
    EXPECT_TRUE(caixaBoa(4));
}

// A second window started on the running line would poll the same PLC items or link and book
// the same box twice: it is refused, saying why, until the first window stops the line.
TEST_P(Estacao, ASecondWindowCannotStartTheLineTheFirstRuns) {
    janela->btnInicio->click();
    ASSERT_TRUE(rodando());
    TF_ProducaoAutomatizada* outra = abre();
    std::string logDaOutra;
    QObject::connect(outra, &TF_ProducaoAutomatizada::linhaMonitorada,
                     [&](const QString& l) { logDaOutra += l.toStdString() + "\n"; });
    outra->btnInicio->click();
    EXPECT_EQ(outra->btnInicio->text(), "Iniciar");
    EXPECT_FALSE(outra->thread());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return logDaOutra.find("já está em execução em outra janela deste computador") !=
                   std::string::npos;
        },
        5000))
        << logDaOutra;
    EXPECT_TRUE(caixaBoa(1)) << fimDoLog();
    EXPECT_EQ(numero("select count(*) from (select id_pre_etiqueta from "
                     "korav_pcp.producao_automatica where mensagem_erro = 'Gerado Lote Entrada' "
                     "group by id_pre_etiqueta having count(*) > 1)"),
              0);

    // Stopped in the first window, the line starts in the second.
    janela->btnInicio->click();
    ASSERT_FALSE(rodando());
    outra->btnInicio->click();
    EXPECT_EQ(outra->btnInicio->text(), "Parar");
    fecha(outra);
    // Closed with its line running, the second window lets it go too.
    janela->btnInicio->click();
    EXPECT_TRUE(rodando());
}

INSTANTIATE_TEST_SUITE_P(Canais, Estacao,
                         ::testing::Values(Esteira::Torfresma, Esteira::Aplipack, Esteira::Asuan,
                                           Esteira::Serial),
                         [](const auto& info) { return std::string(DoCanal(info.param).nome); });

}  // namespace
