/*
 * Checks the default parameter record and the small helpers that turn stored words into parity,
 * flow control and digit strings, with no port or database involved.
 */
#include "peripherals/parametrizacao.h"

#include <gtest/gtest.h>

namespace {

TEST(Parametrizacao, DefaultsAreEmptyExceptTheStabilityFlags) {
    const TParametrizacaoPeriferico p;
    EXPECT_FALSE(p.Parametrizado);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 1);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalancao, 1);
    EXPECT_EQ(p.TamanhoBuffer, 0);
    EXPECT_EQ(p.Paridade, ppNenhum);
    EXPECT_EQ(p.ControleFluxo, cfNenhum);
    EXPECT_EQ(p.PortaComunicacao, "");
    EXPECT_EQ(p.id_parametro_balanca_item, 0);
}

// Case is ignored, for the accented Í too, but the word has to match exactly. " PAR" with its
// leading blank and "IMPAR" without the accent both fall to ppEspaco, as empty text does. The
// loader relies on this for stored parity words.
TEST(Parametrizacao, ParityWords) {
    const std::pair<const char*, TParidadePeriferico> casos[] = {
        {"NENHUM", ppNenhum},
        {"par", ppPar},
        {"\xC3\x8DMPAR", ppImpar},
        {"\xC3\xADmpar", ppImpar},
        {"IMPAR", ppEspaco},
        {"Marca", ppMarca},
        {"", ppEspaco},
        {"ESPACO", ppEspaco},
        {" PAR", ppEspaco},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(ParidadeDeTexto(texto), esperado) << texto;
}

// Unknown and empty words give cfNenhum here, whereas for parity they give ppEspaco.
TEST(Parametrizacao, FlowControlWords) {
    const std::pair<const char*, TControleFluxo> casos[] = {
        {"NENHUM", cfNenhum}, {"hardware", cfHardware}, {"Software", cfSoftware},
        {"", cfNenhum},       {"RTS", cfNenhum},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(ControleFluxoDeTexto(texto), esperado) << texto;
}

TEST(Parametrizacao, ApenasDigitosKeepsTheDigitsInOrder) {
    EXPECT_EQ(ApenasDigitos(" 12.3-4"), "1234");
    EXPECT_EQ(ApenasDigitos("abc"), "");
}

}  // namespace
