#include "peripherals/rotinas.h"

#include "platform/db/value.h"
#include "platform/i18n/format.h"

double TextoParaReal(const std::string& texto, double padrao) {
    std::string limpo = texto;
    if (i18n::numberFormat().decimalSeparator == ',') {
        std::erase(limpo, '.');
    }
    // After a weighing the separator is "." and "." marks decimals: the text converts as it is.
    double valor;
    return db::parseFloat(limpo, valor) ? valor : padrao;
}
