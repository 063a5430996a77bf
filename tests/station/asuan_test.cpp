// The Asuan line end to end: the station binds the OPC client library beside the executable (the
// fake one, playing the PLC), registers the PLC's items and books the boxes the PLC offers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>

#include "planta_demo.h"
#include "platform/ui/messagebox.h"
#include "sim/wtclient/fake_opc.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"

namespace {

constexpr const char* kCaixa1 = "000100101000001001100010%18150g";
constexpr const char* kCaixa2 = "000100101000001001200010%18150g";

class Asuan : public ::testing::Test, protected PlantaDemo {
  protected:
    void SetUp() override {
        setenv("ClientName", "ESTACAO-DEMO", 1);
        setenv("KORAV_FAKE_OPC_BOXES", (std::string(kCaixa1) + ";" + kCaixa2).c_str(), 1);
        exec("update korav_pcp__parametro_balanca set porta_impressora_1 = NULL");
        ui::setAnswerer([this](const ui::Box& b) {
            avisos.push_back(b.text);
            return ui::Result::Ok;
        });
        ui::setModalHook([](QDialog& d) { d.reject(); });
        janela = new TF_ProducaoAutomatizada;
        janela->show();
        QCoreApplication::processEvents();
        janela->DBLookupComboBox1->setCurrentIndex(
            janela->DBLookupComboBox1->findText("LINHA 01 - ESTEIRA ASUAN (OPC)"));
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        janela->close();
        delete janela;
        ui::setAnswerer(nullptr);
        ui::setModalHook(nullptr);
        unsetenv("KORAV_FAKE_OPC_BOXES");
    }
    std::string mensagemDe(const char* leitura) {
        return texto(std::string("select mensagem_erro from korav_pcp.producao_automatica where "
                                 "string_plc = '") +
                     leitura + "'");
    }
    TF_ProducaoAutomatizada* janela = nullptr;
    std::vector<std::string> avisos;
};

TEST_F(Asuan, BoxesOfferedByThePlcAreBookedAndTheStationSignalsFreeAndBusy) {
    janela->btnInicio->click();
    ASSERT_TRUE(janela->thread());
    ASSERT_TRUE(janela->thread()->vCanalOPC.Conectado()) << (avisos.empty() ? "" : avisos.back());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mensagemDe(kCaixa2).empty(); }, 10000));
    EXPECT_EQ(mensagemDe(kCaixa1), "Gerado Lote Entrada");
    EXPECT_EQ(mensagemDe(kCaixa2), "Gerado Lote Entrada");
    EXPECT_EQ(janela->thread()->vCanalOPC.TagWrite, "Esteira01.DSR");
    janela->btnInicio->click();  // Parar: the items, the group and the connection go
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 5000));
    EXPECT_EQ(janela->edtprogresso->text(), "Parado");
}

TEST_F(Asuan, AnUnreachableServerIsReportedAndTheStationStops) {
    exec("update korav_pcp__parametro_balanca set plc_tag_server = 'Outro.Servidor'");
    const double linhas = numero("select count(*) from korav_pcp.producao_automatica");
    janela->btnInicio->click();
    ASSERT_FALSE(avisos.empty());
    EXPECT_EQ(avisos.back(), erros::ERROR_9995);
    // No thread is left waiting for a PLC that is not there, and no row is written.
    EXPECT_FALSE(janela->thread());
    EXPECT_EQ(janela->LeiturasVivas(), 0);
    EXPECT_EQ(janela->btnInicio->text(), "Iniciar");
    EXPECT_EQ(janela->edtprogresso->text(), "Parado");
    EXPECT_TRUE(janela->DBLookupComboBox1->isEnabled());
    EXPECT_EQ(numero("select count(*) from korav_pcp.producao_automatica"), linhas);
}

TEST_F(Asuan, ADtrThatKeepsFailingIsRecordedOncePerEpisode) {
    // The PLC's library, held open by the test so its misbehaviour outlives the station's loads.
    void* plc = dlopen((QCoreApplication::applicationDirPath() + "/WTClient.DLL").toLocal8Bit(),
                       RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plc, nullptr) << dlerror();
    auto falhaLeitura =
        reinterpret_cast<KoravFakeOPC_FailReadFn>(dlsym(plc, "KoravFakeOPC_FailRead"));
    ASSERT_NE(falhaLeitura, nullptr);
    // The library stays loaded between tests: start from the PLC's first state and boxes.
    reinterpret_cast<KoravFakeOPC_ResetFn>(dlsym(plc, "KoravFakeOPC_Reset"))();
    auto linhas9996 = [&] {
        return numero(std::string("select count(*) from korav_pcp.producao_automatica where "
                                  "mensagem_erro = '") +
                      erros::ERROR_9996 + "'");
    };
    janela->btnInicio->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mensagemDe(kCaixa2).empty(); }, 10000));
    falhaLeitura("Esteira01.DTR", 1);
    QTest::qWait(10000);
    EXPECT_EQ(linhas9996(), 1) << "one row for the whole episode, not one per poll";
    falhaLeitura("Esteira01.DTR", 0);
    QTest::qWait(300);
    falhaLeitura("Esteira01.DTR", 1);  // a new episode after a good read
    ASSERT_TRUE(QTest::qWaitFor([&] { return linhas9996() == 2; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(linhas9996(), 2);
    falhaLeitura("Esteira01.DTR", 0);
    EXPECT_TRUE(janela->thread() && !janela->thread()->Finished());
    janela->close();
    dlclose(plc);
}

}  // namespace

namespace {

TEST_F(Asuan, ADataItemThatKeepsFailingIsRecordedOncePerEpisodeAndItsBoxWaits) {
    void* plc = dlopen((QCoreApplication::applicationDirPath() + "/WTClient.DLL").toLocal8Bit(),
                       RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plc, nullptr) << dlerror();
    auto falhaLeitura =
        reinterpret_cast<KoravFakeOPC_FailReadFn>(dlsym(plc, "KoravFakeOPC_FailRead"));
    ASSERT_NE(falhaLeitura, nullptr);
    reinterpret_cast<KoravFakeOPC_ResetFn>(dlsym(plc, "KoravFakeOPC_Reset"))();
    auto linhas9997 = [&] {
        return numero(std::string("select count(*) from korav_pcp.producao_automatica where "
                                  "mensagem_erro = '") +
                      erros::ERROR_9997 + "'");
    };
    // The first data item cannot be read (a misnamed item) for ten seconds.
    falhaLeitura("Esteira01.Dados[0]", 1);
    janela->btnInicio->click();
    ASSERT_TRUE(janela->thread());
    ASSERT_TRUE(QTest::qWaitFor([&] { return linhas9997() == 1; }, 5000));
    QTest::qWait(10000);
    EXPECT_EQ(linhas9997(), 1) << "one row for the whole episode, not one per poll";
    // The item reads again: the box that waited is booked.
    falhaLeitura("Esteira01.Dados[0]", 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mensagemDe(kCaixa1).empty(); }, 10000));
    EXPECT_EQ(mensagemDe(kCaixa1), "Gerado Lote Entrada");
    EXPECT_TRUE(janela->thread() && !janela->thread()->Finished());
    janela->close();
    dlclose(plc);
}

}  // namespace
