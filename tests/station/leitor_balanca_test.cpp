// The box cycle end to end on a line without a conveyor supplier: the station's own pre-label
// reader (COM3) and scale (COM4) of the demo workstation, each a pseudo-terminal the test plays,
// a real window (offscreen), the reading thread and the embedded demo plant in memory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "planta_demo.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "platform/i18n/format.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"
#include "support/pty.h"

namespace {

constexpr const char* kLinhaSerial = "LINHA 04 - LEITOR SERIAL E BALANÇA";
const std::string kLeituraFalha = "00000000000000000000000000000g";

// The demo reader's code of a line-4 pre-label: product 300501, 10 pieces (tare 0.95 kg).
std::string Codigo(int preEtiqueta) {
    return "000300501" + QString::number(preEtiqueta).rightJustified(10, '0').toStdString() +
           "00010%";
}

// The demo scale's reading: STX, six digits with three implied decimals, a blank, "E", ETX.
std::string Quadro(const char* seisDigitos) {
    return "\x02" + std::string(seisDigitos) + " E\x03";
}

class LeitorBalanca : public ::testing::Test, protected PlantaDemo {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pasta.isValid());
        setenv("TMPDIR", pasta.path().toLocal8Bit().constData(), 1);  // the work folder's PORT.INI
        setenv("KORAV_PORTS_COM3", leitor.slavePath().c_str(), 1);
        setenv("KORAV_PORTS_COM4", balanca.slavePath().c_str(), 1);
        settings::reload();
        // A freshly loaded library writes decimals with a comma; the first weighing changes that.
        i18n::setNumberFormat({',', '.'});

        // A short weighing window keeps each box quick; the station still samples the scale.
        exec(
            "update korav_pcp__linha_producao set timeout_pesagem = 300 where id_linha_producao = "
            "4");
        exec("update korav_pcp__parametro_balanca set porta_impressora_1 = NULL");
        setenv("ClientName", "ESTACAO-DEMO", 1);
        ui::setAnswerer([this](const ui::Box& r) {
            avisos.push_back(r.text);
            return ui::Result::Ok;
        });
        // The label worker's operator messages (no printer on this workstation) are closed.
        ui::setModalHook([](QDialog& d) { d.reject(); });
        janela = new TF_ProducaoAutomatizada;
        janela->show();
        QCoreApplication::processEvents();
        janela->cbMonitorar->setChecked(true);
        // Each cycle logs "ZeraVariaveisThread" just before it empties the reader's and the
        // scale's buffers: from then on a packet belongs to that cycle.
        QObject::connect(janela, &TF_ProducaoAutomatizada::linhaMonitorada,
                         [this](const QString& l) {
                             if (l.endsWith(": ZeraVariaveisThread")) ++ciclos;
                         });
    }
    void TearDown() override {
        if (janela) {
            janela->close();
            delete janela;
        }
        ui::setAnswerer(nullptr);
        ui::setModalHook(nullptr);
        unsetenv("KORAV_PORTS_COM3");
        unsetenv("KORAV_PORTS_COM4");
        unsetenv("TMPDIR");
        settings::reload();
        i18n::setNumberFormat({',', '.'});
    }
    void iniciaLinha() {
        const int i = janela->DBLookupComboBox1->findText(QString::fromUtf8(kLinhaSerial));
        ASSERT_GE(i, 0);
        janela->DBLookupComboBox1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        ASSERT_TRUE(janela->btnInicio->isEnabled());
        janela->btnInicio->click();
        ASSERT_TRUE(janela->thread()) << (avisos.empty() ? "" : avisos.back());
        ASSERT_TRUE(janela->ComPortLeitor->isOpen());
        ASSERT_TRUE(janela->ComPortBalanca->isOpen());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ciclos >= 1; }, 10000));
    }

    struct Linha {
        std::string leitura, mensagem;
    };
    // One box: the reader sends the code (CR ends it); the scale sends its frame once before it
    // (quadroAntes), or every 20 ms from the code on, as a scale shows the weight of the box on
    // its plate (none: a silent scale). Returns the station row the box left once the next
    // cycle began.
    Linha caixa(const std::string& codigo, const std::string& quadro = "",
                bool quadroAntes = false) {
        const int ciclo = ciclos;
        if (!quadro.empty() && quadroAntes) {
            // The cycle's log line comes just before its buffers are emptied: let that happen.
            QTest::qWait(50);
            balanca.write(quadro);
            if (!QTest::qWaitFor([&] { return !janela->vRetornoComPortBalanca.get().empty(); },
                                 5000))
                return {"", "(the scale's packet never arrived)"};
        }
        QTimer pesando;
        QObject::connect(&pesando, &QTimer::timeout, [&] { balanca.write(quadro); });
        leitor.write(codigo + "\r");
        if (!quadro.empty() && !quadroAntes) pesando.start(20);
        if (!QTest::qWaitFor([&] { return ciclos > ciclo || janela->thread() == nullptr; }, 20000))
            return {"", "(no outcome)"};
        if (pesando.isActive()) {
            // The box leaves the plate: frames still on the line land before the next box.
            pesando.stop();
            QTest::qWait(50);
        }
        db::Query q("Data_Base");
        q.setSql(
            "select string_plc, mensagem_erro from korav_pcp.producao_automatica order by "
            "id_producao_automatica desc");
        q.open();
        return {q.fieldByName("string_plc").asString(), q.fieldByName("mensagem_erro").asString()};
    }

    QTemporaryDir pasta;
    support::Pty leitor, balanca;
    TF_ProducaoAutomatizada* janela = nullptr;
    std::vector<std::string> avisos;
    int ciclos = 0;
};

TEST_F(LeitorBalanca, EachBoxGetsTheOutcomeOfItsCodeAndWeight) {
    iniciaLinha();
    const std::string curto = Codigo(40012).substr(0, 24);
    const std::string longo = Codigo(40012) + "9";
    struct Caso {
        std::string codigo, quadro;
        bool quadroAntes;
        std::string leitura, mensagem;
    } casos[] = {
        {Codigo(40011), Quadro("006000"), false, Codigo(40011) + "6000g", "Gerado Lote Entrada"},
        // After a weighing the library writes decimals with "." and the used box is still caught.
        {Codigo(40011), Quadro("006000"), false, Codigo(40011) + "6000g", erros::ERROR_0005},
        {Codigo(40012), Quadro("007000"), false, Codigo(40012) + "7000g", erros::ERROR_0009},
        {Codigo(40012), Quadro("004000"), false, Codigo(40012) + "4000g", erros::ERROR_0008},
        {Codigo(40012), "", false, Codigo(40012), erros::ERROR_0002},  // a silent scale
        {Codigo(40012), Quadro("000000"), false, Codigo(40012) + "0g", erros::ERROR_0002},
        {curto, Quadro("006000"), false, kLeituraFalha, erros::Erro0019(curto)},
        {longo, Quadro("006000"), false, kLeituraFalha, erros::Erro0019(longo)},
        {Codigo(99999), Quadro("006000"), false, Codigo(99999), erros::ERROR_0004},
        {Codigo(50011), Quadro("006000"), false, Codigo(50011), erros::ERROR_0014},
        {"000300501000000000000010%", Quadro("006000"), false, "000300501000000000000010%",
         erros::ERROR_0001},
        // The scale's packet came before the code, before the box's weighing window: it weighs
        // nothing (it may be the box before's), so the box has no weight.
        {Codigo(40012), Quadro("005800"), true, Codigo(40012), erros::ERROR_0002},
        // Bytes of 0x80 or more are one character each, in the reader's code as in the scale's
        // frame: the fields after them stay where they are.
        {"000300501000004001" "3\xC7" "0010%", Quadro("006000"), false,
         "000300501000004001" "3\u00C7" "0010%6000g", "Gerado Lote Entrada"},
    };
    for (const auto& c : casos) {
        const Linha l = caixa(c.codigo, c.quadro, c.quadroAntes);
        EXPECT_EQ(l.leitura, c.leitura) << c.codigo;
        EXPECT_EQ(l.mensagem, c.mensagem) << c.codigo;
    }
    // A reader frame of 400 characters, one of them "ç": its row is written, the message cut to
    // the 400 bytes its column holds (as the ERP's Oracle counts them), never inside a character.
    // The reader speaks Windows-1252: its "ç" is one byte, two in the database's UTF-8.
    const Linha l = caixa("\xE7" + std::string(399, 'A'), Quadro("006000"));
    const std::string inteira = erros::Erro0019("ç" + std::string(399, 'A'));
    EXPECT_EQ(l.leitura, kLeituraFalha);
    EXPECT_EQ(inteira.compare(0, l.mensagem.size(), l.mensagem), 0) << l.mensagem;
    EXPECT_LE(l.mensagem.size(), 400u);
    EXPECT_GE(l.mensagem.size(), 399u) << l.mensagem;
    EXPECT_TRUE(QString::fromStdString(l.mensagem).toStdString() == l.mensagem)
        << "a character was split";

    EXPECT_EQ(i18n::numberFormat().decimalSeparator, '.');
    ASSERT_TRUE(janela->thread());
    EXPECT_FALSE(janela->thread()->Finished()) << "a rejected box never stops the station";
    EXPECT_FALSE(janela->thread()->pesagemAtiva);
}

TEST_F(LeitorBalanca, BookedBoxCarriesTheNetWeightOfWhatTheScaleSent) {
    iniciaLinha();
    const Linha l = caixa(Codigo(40020), Quadro("006000"));
    ASSERT_EQ(l.mensagem, "Gerado Lote Entrada");
    const std::string lote = texto(
        "select id_lote_entrada from korav_pcp.producao_automatica where id_pre_etiqueta = 40020");
    ASSERT_FALSE(lote.empty());
    // 6.000 kg gross less the 0.85 kg carton and 10 pieces of film.
    EXPECT_NEAR(numero("select peso from korav_pcp.lote_entrada where id_lote_entrada = " + lote),
                5.05, 1e-9);
    EXPECT_EQ(
        numero("select quantidade from korav_pcp.lote_entrada where id_lote_entrada = " + lote),
        10);
    EXPECT_EQ(
        numero("select id_linha_producao from korav_pcp.lote_entrada where id_lote_entrada = " +
               lote),
        4);
    EXPECT_EQ(
        texto("select nome_terminal from korav_pcp.lote_entrada where id_lote_entrada = " + lote),
        "ESTACAO-DEMO");
}

TEST_F(LeitorBalanca, DevicesThatDisappearLeaveTheStationRunning) {
    iniciaLinha();
    // The scale's line goes away while the station weighs a box: no weight, and the station goes
    // on with the next box, which the missing scale cannot weigh either.
    const int ciclo = ciclos;
    leitor.write(Codigo(40030) + "\r");
    balanca.closeMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ciclos > ciclo; }, 20000));
    EXPECT_EQ(texto("select mensagem_erro from korav_pcp.producao_automatica where string_plc = '" +
                    Codigo(40030) + "'"),
              erros::ERROR_0002);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->ComPortBalanca->isOpen(); }, 5000));
    const Linha l = caixa(Codigo(40031));
    EXPECT_EQ(l.leitura, Codigo(40031));
    EXPECT_EQ(l.mensagem, erros::ERROR_0002);
    ASSERT_TRUE(janela->thread());
    EXPECT_FALSE(janela->thread()->Finished());

    // Then the reader's: the station keeps waiting for a code and still stops on request.
    leitor.closeMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->ComPortLeitor->isOpen(); }, 5000));
    QTest::qWait(100);
    ASSERT_TRUE(janela->thread());
    EXPECT_FALSE(janela->thread()->Finished());
    const double linhas = numero("select count(*) from korav_pcp.producao_automatica");
    janela->btnInicio->click();  // Parar
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 10000));
    EXPECT_EQ(janela->edtprogresso->text(), "Parado");
    EXPECT_EQ(numero("select count(*) from korav_pcp.producao_automatica"), linhas);
}

}  // namespace

namespace {

TEST_F(LeitorBalanca, ZeroWindowMakesExactlyOnePass) {
    exec("update korav_pcp__linha_producao set timeout_pesagem = 0 where id_linha_producao = 4");
    iniciaLinha();
    EXPECT_EQ(caixa(Codigo(40031)).mensagem, erros::ERROR_0002) << "nothing from the scale yet";
    // The window starts empty: a packet from before it weighs nothing, even with no time to
    // wait for another.
    const Linha comPacote = caixa(Codigo(40032), Quadro("005800"), true);
    EXPECT_EQ(comPacote.mensagem, erros::ERROR_0002);
    EXPECT_EQ(comPacote.leitura, Codigo(40032));
}

}  // namespace

namespace {

TEST_F(LeitorBalanca, AStreamingScaleWeighsEveryBoxAndComesBackAfterItsTerminalCloses) {
    // The port map names a link, as a plant names a stable device: a new terminal behind the same
    // name is the same scale plugged in again.
    const QString link = pasta.path() + "/balanca";
    ASSERT_TRUE(QFile::link(QString::fromStdString(balanca.slavePath()), link));
    setenv("KORAV_PORTS_COM4", link.toLocal8Bit().constData(), 1);
    settings::reload();
    // A window of twenty-five frames: a loaded machine, or a sanitizer build on one, may hold a
    // few frames back, never all of them.
    exec("update korav_pcp__linha_producao set timeout_pesagem = 250 where id_linha_producao = 4");
    std::vector<QString> log;
    QObject::connect(janela, &TF_ProducaoAutomatizada::linhaMonitorada,
                     [&](const QString& l) { log.push_back(l); });
    auto registrou = [&](const char* trecho) {
        return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.contains(trecho); });
    };

    // A scale that never stops sending, every 10 ms, as real scales do.
    std::mutex m;
    support::Pty* escala = &balanca;
    std::atomic<bool> parar{false};
    std::thread emissor([&] {
        while (!parar) {
            {
                std::lock_guard lk(m);
                if (escala) escala->write(Quadro("006000"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    iniciaLinha();
    int semPeso = 0;
    for (int i = 0; i < 80; ++i) {
        const Linha l = caixa(Codigo(40011));
        if (l.leitura != Codigo(40011) + "6000g") ++semPeso;
    }
    EXPECT_EQ(semPeso, 0) << "boxes without a weight while the scale was sending";
    EXPECT_FALSE(registrou("perdida")) << "the scale's port was never lost";

    // The scale's terminal goes away and a new one comes up behind the same name.
    {
        std::lock_guard lk(m);
        escala = nullptr;
    }
    balanca.closeMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return registrou("perdida"); }, 5000));
    caixa(Codigo(40014));  // may still take the last frame the scale sent before it went
    EXPECT_EQ(caixa(Codigo(40015)).mensagem, erros::ERROR_0002) << "no scale, no weight";
    support::Pty nova;
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(QString::fromStdString(nova.slavePath()), link));
    {
        std::lock_guard lk(m);
        escala = &nova;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return registrou("reaberta"); }, 5000));
    const Linha depois = caixa(Codigo(40013));
    EXPECT_EQ(depois.leitura, Codigo(40013) + "6000g");
    EXPECT_EQ(depois.mensagem, "Gerado Lote Entrada");
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const QString& l) { return l.contains("perdida"); }),
              1)
        << "one log line for the whole episode";
    parar = true;
    emissor.join();
    ASSERT_TRUE(janela->thread());
    EXPECT_FALSE(janela->thread()->Finished());
}

}  // namespace
