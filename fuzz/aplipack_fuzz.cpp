// An Aplipack message: never a crash; a message the station accepts becomes a reading string that
// the cycle takes apart into the same product, pieces and weight.
#include <QString>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "platform/db/value.h"
#include "platform/i18n/format.h"
#include "station/erros.h"
#include "station/leitura.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    i18n::setNumberFormat(data[0] & 1 ? i18n::NumberFormat{'.', ','}
                                      : i18n::NumberFormat{',', '.'});
    const std::string mensagem(reinterpret_cast<const char*>(data + 1), size - 1);

    MensagemAplipack m;
    try {
        m = SeparaMensagemAplipack(mensagem);
    } catch (const db::ConversionError&) {
        return 0;  // a weight or product that is not a number: the reading thread ends on it
    }
    KORAV_CHECK(m.erro.empty() || m.erro == erros::ERROR_0023 || m.erro == erros::ERROR_0001 ||
                m.erro == erros::ERROR_0002);
    if (!m.erro.empty()) return 0;

    const std::string leitura = MontaLeituraAplipack(m, "30011");
    const CamposLeitura c = SeparaLeitura(leitura);
    std::string produto;
    const std::string erroProduto = ErroProduto(c, produto);  // digits: never raises
    KORAV_CHECK(produto == (m.codigoProduto.empty() ? "0" : m.codigoProduto));
    KORAV_CHECK(erroProduto.empty() == (produto != "0"));
    KORAV_CHECK(c.numeroCaixa == "0000030011");
    KORAV_CHECK(std::isfinite(c.gramas) && c.gramas >= 0);
    // Three pieces characters put the weight at 26: the grams written are the grams read back.
    if (QString::fromStdString(m.pecas).size() == 3) {
        KORAV_CHECK(c.peso == m.gramas);
        double gramas = 0;
        KORAV_CHECK(GramasDoCampo(m.gramas, gramas) ? c.gramas == (gramas > 0 ? gramas : 0)
                                                    : c.gramas == 0);
    }
    return 0;
}
