// The station and a label printer that talks back (korav-sim printer, and a queue of the private
// CUPS): with the labels paced by the printer, its trouble shows in the window's printer line,
// each box meanwhile gets one ERROR_9992 row naming why, the line keeps booking, and once the
// printer is back the operator prints the missing labels again from the grid.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "../platform/print/cups_fixture.h"
#include "labels/estado_impressora.h"
#include "planta_demo.h"
#include "platform/net/server.h"
#include "platform/print/print.h"
#include "platform/ui/messagebox.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/reimpressao.h"
#include "support/impressora_simulada.h"

namespace {

constexpr const char* kTorfresma = "LINHA 03 - ESTEIRA TORFRESMA";
const std::string kOk = "200: Transação OK";

// The reading of the demo line's pre-label serial.
std::string Leitura(int serial) {
    char l[64];
    std::snprintf(l, sizeof l, "000200310%010d00004%%19850g", serial);
    return l;
}

class ImpressoraTest : public ::testing::Test, protected PlantaDemo {
  protected:
    void SetUp() override {
        exec(
            "update korav_pcp__linha_producao set port_automatizacao = 0, host_automatizacao = "
            "'127.0.0.1' where id_linha_producao = 3");
        // No error labels: the box labels alone go to the printer.
        exec("update korav_pcp__linha_producao set imprime_etiqueta_erro = 0");
        setenv("ClientName", "ESTACAO-DEMO", 1);
        setenv("KORAV_PRINT_PACE", "status", 1);
        setenv("KORAV_PRINT_LABEL_PAUSE_MS", "50", 1);
        EsqueceImpressoras();
        ui::setAnswerer([this](const ui::Box& b) {
            avisos.push_back(b.text);
            return ui::Result::Ok;
        });
        ui::setModalHook([this](QDialog& d) {
            ++dialogos;
            d.reject();
        });
    }
    void TearDown() override {
        if (janela) {
            janela->close();
            delete janela;
        }
        ui::setAnswerer(nullptr);
        ui::setModalHook(nullptr);
        unsetenv("KORAV_PRINT_PACE");
        unsetenv("KORAV_PRINT_LABEL_PAUSE_MS");
    }
    void inicia(const std::string& porta) {
        exec("update korav_pcp__parametro_balanca set porta_impressora_1 = '" + porta + "'");
        janela = new TF_ProducaoAutomatizada;
        janela->show();
        QCoreApplication::processEvents();
        const int i = janela->DBLookupComboBox1->findText(kTorfresma);
        ASSERT_GE(i, 0);
        janela->DBLookupComboBox1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        janela->btnInicio->click();
        ASSERT_TRUE(janela->thread());
        esteira.connectToHost("127.0.0.1", janela->ssServerAutomatizacao->port());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return janela->ssServerAutomatizacao->clientCount() == 1; }, 5000));
    }
    // One box: the station's whole answer (both answers of a booked box whose label failed).
    std::string caixa(int serial) {
        esteira.write(net::toCp1252(Leitura(serial)));
        esteira.flush();
        QByteArray resposta;
        (void)QTest::qWaitFor(
            [&] {
                resposta += esteira.readAll();
                return !resposta.isEmpty();
            },
            15000);
        // The failed label's row is written before the first answer; the second follows it.
        if (resposta.startsWith("200") && linhasErro(serial) > 0)
            (void)QTest::qWaitFor(
                [&] {
                    resposta += esteira.readAll();
                    return resposta.contains("400");
                },
                5000);
        return net::fromCp1252(resposta);
    }
    int linhasDaCaixa(int serial) {
        return int(
            numero("select count(*) from korav_pcp.producao_automatica where "
                   "id_pre_etiqueta = " +
                   std::to_string(serial)));
    }
    int linhasErro(int serial) {
        return int(
            numero("select count(*) from korav_pcp.producao_automatica where "
                   "id_pre_etiqueta = " +
                   std::to_string(serial) + " and mensagem_erro like 'ERROR_9992%'"));
    }
    std::string mensagemErro(int serial) {
        return texto(
            "select mensagem_erro from korav_pcp.producao_automatica where "
            "id_pre_etiqueta = " +
            std::to_string(serial) + " and mensagem_erro like 'ERROR_9992%'");
    }
    std::string numeroCaixa(int serial) {
        return texto(
            "select le.numero_caixa from korav_pcp.lote_entrada le join "
            "korav_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada where "
            "pa.id_pre_etiqueta = " +
            std::to_string(serial));
    }
    int linhasDoLog(const char* trecho) {
        QCoreApplication::processEvents();
        return int(janela->mmMonitorar->toPlainText().count(QString::fromUtf8(trecho)));
    }
    QString linhaImpressora() {
        QCoreApplication::processEvents();
        return janela->lblImpressora->text();
    }
    // The grid row of a box (the window refreshes after each box).
    int linhaDaGrade(const std::string& numero) {
        for (int i = 0; i < janela->cxGrid1DBTableView1->rowCount(); ++i)
            if (auto* it = janela->cxGrid1DBTableView1->item(i, 0);
                it && it->data(Qt::UserRole).toString().toStdString() == numero)
                return i;
        return -1;
    }

    TF_ProducaoAutomatizada* janela = nullptr;
    QTcpSocket esteira;
    std::vector<std::string> avisos;
    int dialogos = 0;
};

TEST_F(ImpressoraTest,
       PaperOutMidRunShowsInThePrinterLineEachBoxGetsItsRowAndTheLabelsAreReprinted) {
    support::ImpressoraSimulada impressora({"--labels-per-minute", "600"});
    ASSERT_TRUE(impressora.ok());
    inicia(impressora.endereco());

    ASSERT_EQ(caixa(30011), kOk);
    EXPECT_EQ(impressora.etiquetas(), 1);
    EXPECT_TRUE(linhaImpressora().isEmpty());

    impressora.comando("paper out");
    // Within one box the printer line is red with the reason; each box is booked, answered and
    // given one row naming why it has no label; nothing reaches the printer meanwhile.
    for (int serial : {30012, 30013, 30014}) {
        SCOPED_TRACE(serial);
        const std::string resposta = caixa(serial);
        EXPECT_EQ(resposta.rfind(kOk, 0), 0u) << resposta;
        EXPECT_NE(resposta.find("400: " + erros::ERROR_9992), std::string::npos) << resposta;
        EXPECT_TRUE(linhaImpressora().contains("sem papel")) << linhaImpressora().toStdString();
        EXPECT_FALSE(numeroCaixa(serial).empty()) << "the box stays booked";
        EXPECT_EQ(linhasErro(serial), 1);
        EXPECT_NE(mensagemErro(serial).find("sem papel"), std::string::npos)
            << mensagemErro(serial);
    }
    EXPECT_EQ(impressora.etiquetas(), 1);
    EXPECT_EQ(linhasDoLog("Impressora com problema"), 1) << "one log line per episode";
    EXPECT_EQ(dialogos, 0) << "no message per box holds the line";
    EXPECT_TRUE(janela->lblImpressora->styleSheet().contains("204, 0, 0"));

    impressora.comando("paper in");
    ASSERT_EQ(caixa(30015), kOk);
    EXPECT_TRUE(linhaImpressora().isEmpty());
    EXPECT_EQ(linhasDoLog("Impressora pronta: 3 caixa(s)"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return impressora.etiquetas() == 2; }, 5000));

    // The operator picks each box that lacks its label in the grid and prints it again: the
    // same label, no new booking.
    const int lotesAntes = int(numero("select count(*) from korav_pcp.lote_entrada"));
    // The grid's refresh after the last box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linhaDaGrade(numeroCaixa(30015)) >= 0; }, 5000));
    for (int serial : {30012, 30013, 30014}) {
        const std::string n = numeroCaixa(serial);
        const int linha = linhaDaGrade(n);
        ASSERT_GE(linha, 0) << n;
        janela->cxGrid1DBTableView1->selectRow(linha);
        if (serial == 30013) {
            QTest::keyClick(janela, Qt::Key_F8);
        } else {
            // The context menu's entry.
            QTimer::singleShot(50, [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_TRUE(menu);
                menu->actions().first()->trigger();
                menu->close();
            });
            const QRect r = janela->cxGrid1DBTableView1->visualItemRect(
                janela->cxGrid1DBTableView1->item(linha, 0));
            emit janela->cxGrid1DBTableView1->customContextMenuRequested(r.center());
        }
        ASSERT_FALSE(avisos.empty());
        EXPECT_NE(avisos.back().find("reimpressa"), std::string::npos) << avisos.back();
        EXPECT_NE(avisos.back().find(n), std::string::npos) << avisos.back();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return impressora.etiquetas() == 5; }, 5000));
    EXPECT_EQ(int(numero("select count(*) from korav_pcp.lote_entrada")), lotesAntes);
    const QStringList textos = impressora.textos();
    for (int i = 0; i < 3; ++i) {
        const std::string n = numeroCaixa(30012 + i);
        EXPECT_TRUE(textos[2 + i].contains(QString::fromStdString(n))) << n;
        EXPECT_FALSE(textos[2 + i].contains("<<"));
    }
    EXPECT_EQ(linhasDoLog("Reimpressão da caixa"), 6) << "a line before and after each";
    EXPECT_GE(linhasDoLog("pelo usuário OPERADOR"), 3);
}

// Each kind of trouble, and the answers that are no answers, once the printer has answered.
TEST_F(ImpressoraTest, EveryTroubleOfAPrinterThatAnsweredIsNamedAndAnswersThatWobbleAreNot) {
    struct Caso {
        const char* comando;
        const char* motivo;  // empty: no trouble, every box printed
    } casos[] = {
        {"head open", "cabeça aberta"},
        {"ribbon out", "sem fita"},
        {"pause on", "em pausa"},
        {"silent on", "não responde"},
        {"answer garbage", "dados inválidos"},
        {"answer half", "dados inválidos"},
        {"answer flood", "dados inválidos"},
        {"answer alternate", ""},
        {"refuse on", "recusou a conexão"},
    };
    int serial = 30020;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.comando);
        support::ImpressoraSimulada impressora({"--labels-per-minute", "1200"});
        ASSERT_TRUE(impressora.ok());
        EsqueceImpressoras();
        inicia(impressora.endereco());
        ASSERT_EQ(caixa(serial++), kOk);
        impressora.comando(c.comando);
        const int s = serial++;
        const std::string resposta = caixa(s);
        if (*c.motivo) {
            EXPECT_EQ(linhasErro(s), 1) << resposta;
            EXPECT_NE(mensagemErro(s).find(c.motivo), std::string::npos) << mensagemErro(s);
            EXPECT_TRUE(linhaImpressora().contains(QString::fromUtf8(c.motivo)));
            EXPECT_EQ(impressora.etiquetas(), 1);
        } else {
            EXPECT_EQ(resposta, kOk);
            EXPECT_EQ(linhasErro(s), 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return impressora.etiquetas() == 2; }, 5000));
        }
        EXPECT_FALSE(numeroCaixa(s).empty());
        EXPECT_EQ(dialogos, 0);
        janela->close();
        delete janela;
        janela = nullptr;
        esteira.abort();
    }
}

// The default fixed pause still hears a printer that answers: its trouble gives the same row and
// printer line, and the label step's message is shown as with the fixed pause before.
TEST_F(ImpressoraTest, WithTheFixedPauseAPrinterThatAnswersStillNamesItsTrouble) {
    setenv("KORAV_PRINT_PACE", "fixed", 1);
    support::ImpressoraSimulada impressora;
    ASSERT_TRUE(impressora.ok());
    inicia(impressora.endereco());
    ASSERT_EQ(caixa(30080), kOk);
    impressora.comando("head open");
    caixa(30081);
    EXPECT_EQ(linhasErro(30081), 1);
    EXPECT_NE(mensagemErro(30081).find("cabeça aberta"), std::string::npos);
    EXPECT_TRUE(linhaImpressora().contains(QString::fromUtf8("cabeça aberta")));
    EXPECT_EQ(dialogos, 1);
    impressora.comando("head closed");
    ASSERT_EQ(caixa(30082), kOk);
    EXPECT_TRUE(linhaImpressora().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return impressora.etiquetas() == 2; }, 5000));
}

// A printer that never answers (silent, or only bytes that are no answer) cannot: the fixed
// pause holds, no box gets an error row, and the log says so once.
TEST_F(ImpressoraTest, APrinterThatNeverAnsweredKeepsTheFixedPauseWithoutRows) {
    for (const char* comando : {"silent on", "answer garbage"}) {
        SCOPED_TRACE(comando);
        support::ImpressoraSimulada impressora;
        ASSERT_TRUE(impressora.ok());
        impressora.comando(comando);
        EsqueceImpressoras();
        const int base = std::string(comando) == "silent on" ? 30040 : 30050;
        inicia(impressora.endereco());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(caixa(base + i), kOk);
        ASSERT_TRUE(QTest::qWaitFor([&] { return impressora.etiquetas() == 3; }, 5000));
        EXPECT_EQ(int(numero("select count(*) from korav_pcp.producao_automatica where "
                             "mensagem_erro like 'ERROR_9992%'")),
                  0);
        EXPECT_EQ(linhasDoLog("não informa seu estado"), 1);
        EXPECT_TRUE(linhaImpressora().isEmpty());
        janela->close();
        delete janela;
        janela = nullptr;
        esteira.abort();
    }
}

// The spooler's own state: a queue disabled mid-run, then enabled again.
void Fila(CupsServer& cups, ipp_op_t operacao, const char* fila) {
    http_t* http = httpConnect2(cups.socketPath().c_str(), 0, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    ASSERT_TRUE(http);
    ipp_t* pedido = ippNewRequest(operacao);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 631,
                     "/printers/%s", fila);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippDelete(cupsDoRequest(http, pedido, "/admin/"));
    EXPECT_LE(cupsLastError(), IPP_STATUS_OK_CONFLICTING) << cupsLastErrorString();
    httpClose(http);
}

TEST_F(ImpressoraTest, ACupsQueueDisabledMidRunIsTheSameTroubleThroughItsState) {
    CupsServer* cups = nullptr;
    KORAV_USE_CUPS(cups);
    const size_t antes = cups->generic.jobs().size();
    inicia("GENERIC");
    ASSERT_EQ(caixa(30060), kOk);
    ASSERT_TRUE(cups->generic.waitJobs(antes + 1));

    Fila(*cups, IPP_OP_PAUSE_PRINTER, "Zebra-Generic-ZPL");
    for (int serial : {30061, 30062}) {
        SCOPED_TRACE(serial);
        const std::string resposta = caixa(serial);
        EXPECT_EQ(resposta.rfind(kOk, 0), 0u) << resposta;
        EXPECT_EQ(linhasErro(serial), 1);
        EXPECT_NE(mensagemErro(serial).find("parada"), std::string::npos) << mensagemErro(serial);
        EXPECT_TRUE(linhaImpressora().contains("Zebra-Generic-ZPL parada"));
    }
    EXPECT_EQ(linhasDoLog("Impressora com problema"), 1);

    Fila(*cups, IPP_OP_RESUME_PRINTER, "Zebra-Generic-ZPL");
    ASSERT_EQ(caixa(30063), kOk);
    EXPECT_TRUE(linhaImpressora().isEmpty());
    ASSERT_TRUE(cups->generic.waitJobs(antes + 2));
    QTest::qWait(500);
    EXPECT_EQ(cups->generic.jobs().size(), antes + 2)
        << "no job of the stopped queue came out later";
    EXPECT_EQ(dialogos, 0);
}

// A spooler that cannot be reached took no label: the box is told so, not left as printed.
TEST_F(ImpressoraTest, ALabelTheSpoolerDidNotTakeIsTroubleToo) {
    print::setServer("/nonexistent/korav-cups.sock");
    print::setCurrentPrinter("");
    inicia("GENERIC");
    caixa(30090);
    EXPECT_EQ(linhasErro(30090), 1);
    EXPECT_NE(mensagemErro(30090).find("Nenhuma fila de impressão"), std::string::npos)
        << mensagemErro(30090);
    EXPECT_FALSE(linhaImpressora().isEmpty());
    // The private scheduler of the other tests of this program, when there is one.
    CupsServer* cups = CupsServer::installed() ? CupsServer::shared(nullptr) : nullptr;
    print::setServer(cups ? cups->socketPath() : "");
}

// A reprint of a box that was never booked prints nothing and says why.
TEST_F(ImpressoraTest, AReprintOfABoxThatDoesNotExistOrWasRefusedPrintsNothing) {
    support::ImpressoraSimulada impressora;
    ASSERT_TRUE(impressora.ok());
    inicia(impressora.endereco());
    ASSERT_EQ(caixa(30070), kOk);
    // A box without weight: refused, its row's id is what its error label carries.
    esteira.write(net::toCp1252("000200310000003007100004%00000g"));
    std::string recusa;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            recusa += net::fromCp1252(esteira.readAll());
            return !recusa.empty();
        },
        10000));
    ASSERT_EQ(recusa, "400: " + erros::ERROR_0002);
    const std::string idRecusada = texto(
        "select id_producao_automatica from korav_pcp.producao_automatica where id_pre_etiqueta "
        "= 30071");
    ASSERT_TRUE(QTest::qWaitFor([&] { return impressora.etiquetas() == 1; }, 5000));
    struct Caso {
        std::string numero;
        const char* motivo;
    } casos[] = {
        {"", "Informe o número"},
        {"99999999", "não encontrada"},
        {"XYZ'; drop table x --", "não encontrada"},
        {idRecusada, "recusada"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.numero);
        const std::string m = janela->ReimprimeCaixa(c.numero);
        EXPECT_NE(m.find(c.motivo), std::string::npos) << m;
    }
    // The refused box's row in the grid.
    int linha = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < janela->cxGrid1DBTableView1->rowCount(); ++i)
                if (auto* it = janela->cxGrid1DBTableView1->item(i, 0);
                    it && it->data(Qt::UserRole).toString().isEmpty())
                    linha = i;
            return linha >= 0;
        },
        5000));
    janela->cxGrid1DBTableView1->selectRow(linha);
    avisos.clear();
    QTest::keyClick(janela, Qt::Key_F8);
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("recusada"), std::string::npos) << avisos[0];
    QTest::qWait(200);
    EXPECT_EQ(impressora.etiquetas(), 1) << "no label for a box that was not booked";
}

}  // namespace
