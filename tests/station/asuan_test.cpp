// The Asuan line end to end: the station binds the OPC client library beside the executable (the
// fake one, playing the PLC), registers the PLC's items and books the boxes the PLC offers.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>

#include "planta_demo.h"
#include "platform/ui/messagebox.h"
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

TEST_F(Asuan, AnUnreachableServerIsReportedAndTheStationStillStarts) {
    exec("update korav_pcp__parametro_balanca set plc_tag_server = 'Outro.Servidor'");
    janela->btnInicio->click();
    ASSERT_TRUE(janela->thread());
    EXPECT_FALSE(janela->thread()->vCanalOPC.Conectado());
    ASSERT_FALSE(avisos.empty());
    EXPECT_EQ(avisos.back(), erros::ERROR_9995);
    janela->btnInicio->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->thread(); }, 5000));
}

}  // namespace
