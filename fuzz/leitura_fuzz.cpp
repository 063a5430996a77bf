// The reading string a conveyor sends, taken apart: never a crash, a weight that is a finite,
// positive number of grams or none, and each fault in the station's own terms.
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
    // The first byte picks the library's number format: a comma (the default) or a point (the
    // weighing's).
    i18n::setNumberFormat(data[0] & 1 ? i18n::NumberFormat{'.', ','}
                                      : i18n::NumberFormat{',', '.'});
    const std::string leitura(reinterpret_cast<const char*>(data + 1), size - 1);

    const CamposLeitura c = SeparaLeitura(leitura);
    KORAV_CHECK(std::isfinite(c.gramas) && c.gramas >= 0);
    const std::string erroPeso = ErroPeso(c);
    KORAV_CHECK(erroPeso.empty() == (c.gramas / 1000.0 > 0));
    KORAV_CHECK(erroPeso.empty() || erroPeso == erros::ERROR_0002);
    KORAV_CHECK(c.numeroCaixa.size() <= 10 * 4 && c.codigoProduto.size() <= 9 * 4);

    std::string produto;
    try {
        const std::string e = ErroProduto(c, produto);
        KORAV_CHECK(e.empty() || e == erros::ERROR_0001);
        KORAV_CHECK(e.empty() == (!produto.empty() && produto != "0"));
    } catch (const db::ConversionError&) {
        // A product code that is not digits: the reading thread ends on it with its row.
    }
    const std::string e = ErroSerial(c);
    KORAV_CHECK(e.empty() || e == erros::ERROR_0001);
    for (bool asuan : {false, true}) {
        const std::string p = ErroPecas(c, asuan);
        KORAV_CHECK(p.empty() || (asuan && p == erros::ERROR_0010));
    }
    return 0;
}
